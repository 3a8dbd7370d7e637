/*
 * Returns one function-local back end over CPluginLogOutput, made on the first call and shared
 * afterwards.
 */
#include "src/plugin/projects/QuillmoorPlayer/KitLogBackEnd.h"

#include "src/plugin/projects/QuillmoorPlayer/CPluginLogOutput.h"

qpk::CLogBackEnd& GetKitLogBackEnd()
{
    static qpk::CLogBackEndOf<CPluginLogOutput> s_backEnd;
    return s_backEnd;
}
