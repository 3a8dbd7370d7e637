#include "krsrc/chromium/CProxyResolver.h"

#include "krsrc/chromium/CChromiumSetup.h"
#include "krsrc/chromium/CLibChromium.h"

#include "ScopedProxyEnvironment.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class CProxyResolverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CLibChromium::VerifyInitialized());
        ASSERT_TRUE(CChromiumSetup::InitThread());
    }
    void TearDown() override { CChromiumSetup::CleanupThread(); }

    ScopedProxyEnvironment m_env;
};

} // namespace

TEST_F(CProxyResolverTest, AnswersFromTheEnvironment)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> vecVariables;
        const char* szURL;
        ProxyType eType;
        const char* szHost;
        std::uint16_t nPort;
    };
    const Case aCases[] = {
        {{}, "https://warehouse.example.com/x", PROXY_TYPE_NONE, "", 0},
        {{{"http_proxy", "proxy.corp:8080"}}, "http://warehouse.example.com/", PROXY_TYPE_HTTP, "proxy.corp", 8080},
        {{{"http_proxy", "proxy.corp:8080"}}, "https://warehouse.example.com/", PROXY_TYPE_NONE, "", 0},
        {{{"https_proxy", "https://secure.corp"}}, "https://w.example.com/", PROXY_TYPE_HTTPS, "secure.corp", 443},
        {{{"all_proxy", "socks5://s.corp"}}, "https://w.example.com/", PROXY_TYPE_SOCKS5, "s.corp", 1080},
        {{{"ALL_PROXY", "socks4://s.corp:1085"}}, "http://w.example.com/", PROXY_TYPE_SOCKS4, "s.corp", 1085},
        {{{"https_proxy", "direct://"}}, "https://w.example.com/", PROXY_TYPE_DIRECT, "", 0},
        {{{"https_proxy", "gopher://odd.corp:70"}}, "https://w.example.com/", PROXY_TYPE_OTHER, "odd.corp", 70},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com"}}, "https://w.example.com/", PROXY_TYPE_NONE, "", 0},
        {{{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://w.example.com/", PROXY_TYPE_NONE, "", 0},
        {{{"https_proxy", "p:1"}, {"no_proxy", ""}}, "https://w.example.com/", PROXY_TYPE_HTTP, "p", 1},
        {{{"https_proxy", "p:1"}, {"NO_PROXY", "w.example.com:8443"}}, "https://w.example.com/", PROXY_TYPE_HTTP,
         "p", 1},
        {{{"https_proxy", "p:1"}, {"NO_PROXY", "w.example.com:8443"}}, "https://w.example.com:8443/",
         PROXY_TYPE_NONE, "", 0},
        // The bypass decision comes first, so an unusable proxy does not matter for such a host.
        {{{"https_proxy", "http://:1"}, {"no_proxy", "example.com"}}, "https://w.example.com/", PROXY_TYPE_NONE,
         "", 0},
    };
    for (const Case& c : aCases)
    {
        ScopedProxyEnvironment env;
        for (const auto& [szName, szValue] : c.vecVariables)
            env.Set(szName, szValue);
        CProxyResolver resolver;
        CProxyServer server;
        server.m_strHost = "stale";
        server.m_nPort = 9;
        ASSERT_TRUE(resolver.ResolveProxy(c.szURL, &server)) << c.szURL;
        EXPECT_EQ(resolver.GetLastResult(), PROXY_RESULT_OK);
        EXPECT_EQ(server.m_eType, c.eType) << c.szURL;
        EXPECT_EQ(server.m_strHost, c.szHost) << c.szURL;
        EXPECT_EQ(server.m_nPort, c.nPort) << c.szURL;
    }
}

TEST_F(CProxyResolverTest, FailuresPrintTheResultAndLeaveTheAnswerAlone)
{
    struct Case
    {
        const char* szProxy;
        const char* szURL;
        const char* szPrinted;
    };
    const Case aCases[] = {
        {nullptr, "no scheme or host", "Invalid result: -300\n"},
        {nullptr, "https://", "Invalid result: -300\n"},
        {nullptr, "https://host:123456/", "Invalid result: -300\n"},
        {"http://:8080", "https://w.example.com/", "Invalid result: -301\n"},
        {"http://proxy:99999", "https://w.example.com/", "Invalid result: -301\n"},
    };
    for (const Case& c : aCases)
    {
        ScopedProxyEnvironment env;
        if (c.szProxy)
            env.Set("https_proxy", c.szProxy);
        CProxyResolver resolver;
        CProxyServer server;
        server.m_eType = PROXY_TYPE_SOCKS4;
        StreamCapture output(STDOUT_FILENO);
        EXPECT_FALSE(resolver.ResolveProxy(c.szURL, &server)) << c.szURL;
        EXPECT_EQ(output.Finish(), c.szPrinted) << c.szURL;
        EXPECT_LT(resolver.GetLastResult(), 0);
        EXPECT_EQ(server.m_eType, PROXY_TYPE_SOCKS4);
    }
}

TEST_F(CProxyResolverTest, NullArgumentsAreRefused)
{
    CProxyResolver resolver;
    CProxyServer server;
    LogCapture capture;
    EXPECT_FALSE(resolver.ResolveProxy(nullptr, &server));
    EXPECT_FALSE(resolver.ResolveProxy("http://a/", nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL szURL"));
    EXPECT_TRUE(capture.Has("Handed in NULL pServer"));
}

TEST_F(CProxyResolverTest, CredentialsInsideProxySettingsAreNeverLogged)
{
    const std::string strSecret = "S3cr3t-pw";
    const std::string strUser = "alice-proxyuser";
    CChromiumSetup::GetNetLog()->Clear();
    LogCapture capture;
    StreamCapture output(STDOUT_FILENO);

    // A usable setting: the answer has the host alone.
    m_env.Set("https_proxy", "http://" + strUser + ":" + strSecret + "@proxy.corp:3128");
    CProxyResolver resolver;
    CProxyServer server;
    ASSERT_TRUE(resolver.ResolveProxy(("https://" + strUser + ":" + strSecret + "@w.example.com/").c_str(), &server));
    EXPECT_EQ(server.m_strHost, "proxy.corp");

    // An unusable one is reported by its name only.
    m_env.Set("https_proxy", "http://" + strUser + ":" + strSecret + "@proxy.corp:999999");
    EXPECT_FALSE(resolver.ResolveProxy("https://w.example.com/", &server));
    EXPECT_TRUE(capture.Has("The proxy variable https_proxy does not hold a usable proxy address."));
    EXPECT_EQ(capture.Find("The proxy variable https_proxy does not hold a usable proxy address.")->nLevel, 4);

    const std::string strPrinted = output.Finish();
    std::vector<std::string> vecSeen = capture.Texts();
    vecSeen.push_back(strPrinted);
    const auto vecEntries = CChromiumSetup::GetNetLog()->GetEntries();
    EXPECT_FALSE(vecEntries.empty());
    for (const CNetLogEntry& entry : vecEntries)
        vecSeen.push_back(entry.m_strText.ToStdString());
    for (const std::string& strText : vecSeen)
    {
        EXPECT_EQ(strText.find(strSecret), std::string::npos) << strText;
        EXPECT_EQ(strText.find(strUser), std::string::npos) << strText;
    }
}
