#pragma once
// The hosts that are reached without a proxy, from a no_proxy text: a comma list of host
// names or domain suffixes, each with an optional leading "." and an optional ":port"; "*"
// alone means every host.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <string_view>
#include <vector>

class CProxyBypassList
{
public:
    // Entries that cannot be read (a bad port, an empty name) are skipped.
    static CProxyBypassList Parse(std::string_view svText);

    // Host in lower case without IPv6 brackets; port the URL's own or its scheme's default.
    bool Matches(std::string_view svHost, std::uint16_t nPort) const;

    bool BypassesAll() const { return m_bAll; }
    std::size_t GetEntryCount() const { return m_vecEntries.size(); }

private:
    struct Entry
    {
        CKRString m_strSuffix; // lower case, without the leading "."
        std::uint16_t m_nPort = 0;
        bool m_bAnyPort = true;
    };

    static bool ParseEntry(std::string_view svEntry, Entry& rEntry);

    std::vector<Entry> m_vecEntries;
    bool m_bAll = false;
};
