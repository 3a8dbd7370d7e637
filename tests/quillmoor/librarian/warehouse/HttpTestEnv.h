#pragma once
// What the HTTP tests share: a CA file where the toolkit looks for it, no proxy variables
// from the caller's environment, and a scripted proxy authenticator.

#include "quillmoor/librarian/warehouse/CCWClientSettings.h"
#include "quillmoor/librarian/warehouse/CProxyAuthenticator.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/services/CProxyCredentials.h"

#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A warehouse client's settings with the network stack on or off and a short retry delay.
inline CCWClientSettings ClientSettings(bool bUseNetworkStack, std::chrono::microseconds tdRetryDelay)
{
    CCWClientSettings objSettings;
    objSettings.bUseNetworkStack = bUseNetworkStack;
    objSettings.tdRetryDelay = tdRetryDelay;
    return objSettings;
}

class HttpTestEnv
{
public:
    // The CA file goes beside the "program", where the toolkit finds it.
    explicit HttpTestEnv(const std::string& strCACert)
    {
        std::ofstream(m_dir / "ca-cert.pem") << strCACert;
        CProcessSettings::SetProgramFolder(fs_path_text(m_dir.Path()));
        for (const char* szName : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                   "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(szName);
    }
    ~HttpTestEnv() { CProcessSettings::SetProgramFolder(CKRString()); }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
};

class ScriptedAuthenticator : public CProxyAuthenticator
{
public:
    bool GetCredentials(CProxyCredentials* pProxyCredentials) override
    {
        if (m_strUser.empty())
            return false;
        *pProxyCredentials = CProxyCredentials(CKRString(m_strUser), CKRString(m_strPassword));
        return true;
    }
    bool OnAuthRequired(const CKRString& rStrProxyServer, const CKRString& rStrRealm) override
    {
        ++m_nChallenges;
        m_strProxyServer = rStrProxyServer.ToStdString();
        m_strRealm = rStrRealm.ToStdString();
        return true;
    }

    std::string m_strUser;
    std::string m_strPassword;
    int m_nChallenges = 0;
    std::string m_strProxyServer;
    std::string m_strRealm;
};
