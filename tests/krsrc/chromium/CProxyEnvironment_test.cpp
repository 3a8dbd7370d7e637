#include "krsrc/chromium/CProxyEnvironment.h"

#include "ScopedProxyEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CProxyEnvironment, ParseProxyValueGivesTypeHostAndPort)
{
    struct Case
    {
        const char* szValue;
        bool bParses;
        ProxyType eType;
        const char* szHost;
        std::uint16_t nPort;
    };
    const Case aCases[] = {
        {"proxy.example.com", true, PROXY_TYPE_HTTP, "proxy.example.com", 80},
        {"proxy:8080", true, PROXY_TYPE_HTTP, "proxy", 8080},
        {" http://proxy:3128/ ", true, PROXY_TYPE_HTTP, "proxy", 3128},
        {"https://proxy", true, PROXY_TYPE_HTTPS, "proxy", 443},
        {"socks4://proxy", true, PROXY_TYPE_SOCKS4, "proxy", 1080},
        {"socks4a://proxy:1081", true, PROXY_TYPE_SOCKS4, "proxy", 1081},
        {"socks5://proxy", true, PROXY_TYPE_SOCKS5, "proxy", 1080},
        {"socks5h://proxy", true, PROXY_TYPE_SOCKS5, "proxy", 1080},
        {"socks://proxy", true, PROXY_TYPE_SOCKS5, "proxy", 1080},
        {"DIRECT://", true, PROXY_TYPE_DIRECT, "", 0},
        {"quic://proxy:443", true, PROXY_TYPE_OTHER, "proxy", 443},
        {"ftp://proxy", true, PROXY_TYPE_OTHER, "proxy", 0},
        {"http://user:secret@proxy:3128", true, PROXY_TYPE_HTTP, "proxy", 3128},
        {"user:secret@proxy", true, PROXY_TYPE_HTTP, "proxy", 80},
        {"http://[2001:db8::1]:3128", true, PROXY_TYPE_HTTP, "[2001:db8::1]", 3128},
        {"http://proxy:70000", false, PROXY_TYPE_NONE, "", 0},
        {"http://:8080", false, PROXY_TYPE_NONE, "", 0},
        {"://", false, PROXY_TYPE_NONE, "", 0},
        {"   ", false, PROXY_TYPE_NONE, "", 0},
        {"http://pro xy", false, PROXY_TYPE_NONE, "", 0},
    };
    for (const Case& c : aCases)
    {
        CProxyServer server;
        ASSERT_EQ(CProxyEnvironment::ParseProxyValue(c.szValue, server), c.bParses) << c.szValue;
        if (!c.bParses)
            continue;
        EXPECT_EQ(server.m_eType, c.eType) << c.szValue;
        EXPECT_EQ(server.m_strHost, c.szHost) << c.szValue;
        EXPECT_EQ(server.m_nPort, c.nPort) << c.szValue;
    }
}

TEST(CProxyEnvironment, VariablesAreTakenInOrderLowerCaseFirst)
{
    struct Case
    {
        const char* szScheme;
        std::vector<const char*> vecSet; // set in this order, each to its own name
        const char* szExpected;          // null when none applies
    };
    const Case aCases[] = {
        {"https", {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "http_proxy"}, "https_proxy"},
        {"https", {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "http_proxy"}, "HTTPS_PROXY"},
        {"https", {"ALL_PROXY", "all_proxy", "http_proxy", "HTTP_PROXY"}, "all_proxy"},
        {"https", {"ALL_PROXY"}, "ALL_PROXY"},
        {"http", {"ALL_PROXY", "HTTP_PROXY", "http_proxy", "https_proxy"}, "http_proxy"},
        {"http", {"HTTPS_PROXY", "https_proxy", "all_proxy"}, "all_proxy"},
        {"ftp", {"http_proxy", "https_proxy", "ALL_PROXY"}, "ALL_PROXY"},
        {"http", {"https_proxy"}, nullptr},
        {"http", {}, nullptr},
    };
    for (const Case& c : aCases)
    {
        ScopedProxyEnvironment env;
        for (const char* szName : c.vecSet)
            env.Set(szName, szName);
        const char* szName = nullptr;
        std::string_view svValue;
        const bool bFound = CProxyEnvironment::FindProxyVariable(c.szScheme, szName, svValue);
        ASSERT_EQ(bFound, c.szExpected != nullptr) << c.szScheme;
        if (bFound)
        {
            EXPECT_STREQ(szName, c.szExpected);
            EXPECT_EQ(svValue, c.szExpected);
        }
    }
}

TEST(CProxyEnvironment, EmptyVariablesArePassedOver)
{
    ScopedProxyEnvironment env;
    env.Set("https_proxy", "");
    env.Set("HTTPS_PROXY", "upper:1");
    env.Set("no_proxy", "");
    env.Set("NO_PROXY", "example.com");
    const char* szName = nullptr;
    std::string_view svValue;
    ASSERT_TRUE(CProxyEnvironment::FindProxyVariable("https", szName, svValue));
    EXPECT_STREQ(szName, "HTTPS_PROXY");
    EXPECT_TRUE(CProxyEnvironment::GetBypassList().Matches("example.com", 443));

    env.Set("no_proxy", "other.org");
    EXPECT_FALSE(CProxyEnvironment::GetBypassList().Matches("example.com", 443));
}
