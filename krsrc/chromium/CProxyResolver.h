#pragma once
// Answers, synchronously, which proxy the system configuration names for a URL. Make the kit
// ready first (CLibChromium::VerifyInitialized) and prepare the calling thread
// (CChromiumSetup::InitThread). One request at a time per resolver.

#include "krsrc/chromium/CNetLog.h"
#include "krsrc/chromium/CProxyServer.h"

#include <cstdint>
#include <memory>

class CProxyResolver
{
public:
    CProxyResolver();

    // szURL is UTF-8. True with the answer in pServer; on a negative result prints
    // "Invalid result: %d" to standard output and returns false, pServer unchanged.
    bool ResolveProxy(const char* szURL, CProxyServer* pServer);

    // The result of the last request; PROXY_RESULT_PENDING before the first.
    std::int32_t GetLastResult() const { return m_nResult; }

private:
    void OnResolveComplete(std::int32_t nResult) { m_nResult = nResult; }

    std::shared_ptr<CCapturingNetLog> m_spNetLog;
    std::shared_ptr<CBoundNetLog> m_spBoundNetLog;
    std::int32_t m_nResult = PROXY_RESULT_PENDING;
};
