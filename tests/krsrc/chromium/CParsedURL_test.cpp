#include "krsrc/chromium/CParsedURL.h"

#include <gtest/gtest.h>

#include <string>

TEST(CParsedURL, ReadsSchemeHostAndPort)
{
    struct Case
    {
        std::string strText;
        bool bParses;
        const char* szScheme;
        const char* szHost;
        std::uint16_t nPort;
    };
    const Case aCases[] = {
        {"http://example.com/a?b", true, "http", "example.com", 80},
        {"HTTPS://Example.COM", true, "https", "example.com", 443},
        {"https://example.com:8443/x", true, "https", "example.com", 8443},
        {"socks5://proxy", true, "socks5", "proxy", 1080},
        {"socks4a://proxy:9", true, "socks4a", "proxy", 9},
        {"ftp://files.example.com", true, "ftp", "files.example.com", 0},
        {"http://user:secret@example.com:81", true, "http", "example.com", 81},
        {"http://[::1]:3128", true, "http", "[::1]", 3128},
        {"http://example.com:65536", false, "", "", 0},
        {"http://example.com:-1", false, "", "", 0},
        {"http://", false, "", "", 0},
        {"example.com", false, "", "", 0},
        {"not a url", false, "", "", 0},
        {"", false, "", "", 0},
        {std::string("http://a\0b", 10), false, "", "", 0},
    };
    for (const Case& c : aCases)
    {
        CParsedURL url;
        ASSERT_EQ(CParsedURL::Parse(c.strText, url), c.bParses) << c.strText;
        if (!c.bParses)
            continue;
        EXPECT_EQ(url.GetScheme(), c.szScheme) << c.strText;
        EXPECT_EQ(url.GetHost(), c.szHost) << c.strText;
        EXPECT_EQ(url.GetPort(), c.nPort) << c.strText;
    }
}

TEST(CParsedURL, BareHostDropsIPv6Brackets)
{
    CParsedURL url;
    ASSERT_TRUE(CParsedURL::Parse("http://[::1]/", url));
    EXPECT_EQ(url.GetBareHost(), "::1");
    ASSERT_TRUE(CParsedURL::Parse("http://host/", url));
    EXPECT_EQ(url.GetBareHost(), "host");
}
