/*
 * Keeps the kit log back end in one atomic pointer and forwards each start, stop and write call to
 * it, doing nothing while the pointer is null.
 */
#include "krsrc/pluginkit/CKitLog.h"

#include <atomic>

namespace qpk {

namespace {

std::atomic<CLogBackEnd*> s_pBackEnd {nullptr};

} // namespace

void CKitLog::setBackEnd(CLogBackEnd* pBackEnd)
{
    s_pBackEnd.store(pBackEnd);
}

CLogBackEnd* CKitLog::getBackEnd()
{
    return s_pBackEnd.load();
}

void CKitLog::startLogging()
{
    // The pointer is loaded once into a local, so the test and the call use the same back end.
    // Messages pass as c_str, valid only for the call.
    if (CLogBackEnd* pBackEnd = getBackEnd())
        pBackEnd->startLogging();
}

void CKitLog::stopLogging()
{
    if (CLogBackEnd* pBackEnd = getBackEnd())
        pBackEnd->stopLogging();
}

void CKitLog::trace(const char* szSource, const std::string& strMessage, const char* szFile, int nLine,
                    const char* szFunction)
{
    if (CLogBackEnd* pBackEnd = getBackEnd())
        pBackEnd->writeTrace(szSource, strMessage.c_str(), szFile, nLine, szFunction);
}

void CKitLog::info(const char* szSource, const std::string& strMessage, const char* szFile, int nLine,
                   const char* szFunction)
{
    if (CLogBackEnd* pBackEnd = getBackEnd())
        pBackEnd->writeInfo(szSource, strMessage.c_str(), szFile, nLine, szFunction);
}

void CKitLog::warn(const char* szSource, const std::string& strMessage, const char* szFile, int nLine,
                   const char* szFunction)
{
    if (CLogBackEnd* pBackEnd = getBackEnd())
        pBackEnd->writeWarn(szSource, strMessage.c_str(), szFile, nLine, szFunction);
}

} // namespace qpk
