#include "src/plugin/projects/QuillmoorPlayer/KitLogBackEnd.h"

namespace {

// Keeps kit logging off: it writes nothing at any level.
class CKitLogOff
{
public:
    void startLogging() {}
    void stopLogging() {}
    void writeTrace(const char*, const char*, const char*, int, const char*) {}
    void writeInfo(const char*, const char*, const char*, int, const char*) {}
    void writeWarn(const char*, const char*, const char*, int, const char*) {}
};

} // namespace

qpk::CLogBackEnd& GetKitLogBackEnd()
{
    static qpk::CLogBackEndOf<CKitLogOff> s_backEnd;
    return s_backEnd;
}
