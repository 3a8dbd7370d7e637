#pragma once
// The module side's way to its kit log back end: the module names it once; the host layer's
// code writes through it. Without a back end nothing is written.

#include "krsrc/pluginkit/CLogBackEnd.h"

#include "krcommon/KRFunctionName.h"

#include <string>

namespace qpk {

class CKitLog
{
public:
    // Null removes it. Safe against concurrent writers.
    static void setBackEnd(CLogBackEnd* pBackEnd);
    static CLogBackEnd* getBackEnd();

    static void startLogging();
    static void stopLogging();

    static void trace(const char* szSource, const std::string& strMessage, const char* szFile, int nLine,
                      const char* szFunction);
    static void info(const char* szSource, const std::string& strMessage, const char* szFile, int nLine,
                     const char* szFunction);
    static void warn(const char* szSource, const std::string& strMessage, const char* szFile, int nLine,
                     const char* szFunction);
};

} // namespace qpk

// The host layer's own lines, with the call site filled in.
#define QPK_LOG_TRACE(szSource, strMessage) \
    ::qpk::CKitLog::trace((szSource), (strMessage), __FILE_NAME__, __LINE__, KR_FUNCTION_NAME)
#define QPK_LOG_INFO(szSource, strMessage) \
    ::qpk::CKitLog::info((szSource), (strMessage), __FILE_NAME__, __LINE__, KR_FUNCTION_NAME)
#define QPK_LOG_WARN(szSource, strMessage) \
    ::qpk::CKitLog::warn((szSource), (strMessage), __FILE_NAME__, __LINE__, KR_FUNCTION_NAME)
