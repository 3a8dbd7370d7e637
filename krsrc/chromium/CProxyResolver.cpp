#include "krsrc/chromium/CProxyResolver.h"

#include "krsrc/chromium/CChromiumSetup.h"
#include "krsrc/chromium/CProxyEnvironment.h"

#include "quillmoor/QuillmoorLog.h"

#include <cstdio>
#include <cstring>

CProxyResolver::CProxyResolver()
    : m_spNetLog(CChromiumSetup::GetNetLog()), m_spBoundNetLog(CChromiumSetup::GetBoundNetLog())
{
}

bool CProxyResolver::ResolveProxy(const char* szURL, CProxyServer* pServer)
{
    if (KR_HANDED_IN_NULL(szURL) || KR_HANDED_IN_NULL(pServer))
        return false;
    // The environment answers at once, so the result is never pending and no wait on the
    // thread's message loop is needed.
    CProxyServer server;
    OnResolveComplete(CProxyEnvironment::Resolve(std::string_view(szURL, std::strlen(szURL)), server,
                                                 m_spBoundNetLog.get()));
    if (m_nResult < 0)
    {
        std::printf("Invalid result: %d\n", m_nResult);
        std::fflush(stdout);
        return false;
    }
    *pServer = std::move(server);
    return true;
}
