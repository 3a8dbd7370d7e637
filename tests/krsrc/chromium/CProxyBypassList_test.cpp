#include "krsrc/chromium/CProxyBypassList.h"

#include <gtest/gtest.h>

TEST(CProxyBypassList, MatchesNamesSuffixesAndPorts)
{
    struct Case
    {
        const char* szList;
        const char* szHost;
        std::uint16_t nPort;
        bool bMatches;
    };
    const Case aCases[] = {
        {"example.com", "example.com", 443, true},
        {"example.com", "www.example.com", 443, true},
        {".example.com", "www.example.com", 80, true},
        {".example.com", "example.com", 80, true},
        {"*.example.com", "a.b.example.com", 80, true},
        {"example.com", "badexample.com", 80, false},   // whole labels only
        {"example.com", "example.com.evil.org", 80, false},
        {"EXAMPLE.Com", "example.com", 80, true},       // names compare without case
        {"a.org, example.com ,b.org", "example.com", 80, true},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"example.com:99999", "example.com", 80, false}, // a bad port drops the entry
        {"example.com:x", "example.com", 80, false},
        {"10.0.0.1", "10.0.0.1", 80, true},
        {"[::1]:80", "::1", 80, true},
        {"[::1]:80", "::1", 443, false},
        {"::1", "::1", 443, true},
        {"*", "anything.at.all", 1, true},
        {"a.org,*", "anything", 1, true},
        {"", "example.com", 80, false},
        {" , ,", "example.com", 80, false},
        {".", "example.com", 80, false},
        {"*.", "example.com", 80, false},
        {"[::1", "::1", 80, false},
    };
    for (const Case& c : aCases)
    {
        const CProxyBypassList list = CProxyBypassList::Parse(c.szList);
        EXPECT_EQ(list.Matches(c.szHost, c.nPort), c.bMatches) << "'" << c.szList << "' " << c.szHost << ":" << c.nPort;
    }
}

TEST(CProxyBypassList, EmptyAndWildcardLists)
{
    EXPECT_FALSE(CProxyBypassList::Parse("").BypassesAll());
    EXPECT_EQ(CProxyBypassList::Parse("").GetEntryCount(), 0u);
    EXPECT_TRUE(CProxyBypassList::Parse(" * ").BypassesAll());
    // "*" as part of a name is not the wildcard.
    EXPECT_FALSE(CProxyBypassList::Parse("*x").BypassesAll());
    EXPECT_EQ(CProxyBypassList::Parse("a,,b:1,:80").GetEntryCount(), 2u);
}
