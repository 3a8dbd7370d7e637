/*
 * Parse cuts a no_proxy text at commas and trims each piece. It turns "*" into the catch-all flag
 * and hands every other piece to ParseEntry. ParseEntry splits off an optional port, strips a
 * leading "*." or ".", and stores the lowercased suffix. Matches accepts a host when the catch-all
 * is set, or when an entry whose port rule fits equals the host or is a whole-label suffix of it.
 */
#include "krsrc/chromium/CProxyBypassList.h"

#include "krsrc/chromium/ProxyText.h"

#include <algorithm>

CProxyBypassList CProxyBypassList::Parse(std::string_view svText)
{
    CProxyBypassList list;
    while (!svText.empty())
    {
        const std::size_t nComma = svText.find(',');
        const std::string_view svEntry = TrimProxyText(svText.substr(0, nComma));
        // With no comma left, this is the last piece and the loop ends after it. Empty pieces from
        // ",," fail ParseEntry and are dropped.
        svText = (nComma == std::string_view::npos) ? std::string_view() : svText.substr(nComma + 1);
        if (svEntry == "*")
        {
            // Later entries are still parsed, but Matches never reaches them once this flag is
            // set.
            list.m_bAll = true;
            continue;
        }
        Entry entry;
        if (ParseEntry(svEntry, entry))
            list.m_vecEntries.push_back(std::move(entry));
    }
    return list;
}

bool CProxyBypassList::ParseEntry(std::string_view svEntry, Entry& rEntry)
{
    std::string_view svHost = svEntry;
    std::string_view svPort;
    bool bHasPort = false;
    // For example, "[::1]:8080" gives host "::1" with port 8080, "[::1]" gives any port, and
    // "[::1]x" is refused.
    if (!svEntry.empty() && svEntry.front() == '[')
    {
        // "[v6 address]" with an optional ":port" after the bracket.
        const std::size_t nClose = svEntry.find(']');
        if (nClose == std::string_view::npos)
            return false;
        svHost = svEntry.substr(1, nClose - 1);
        const std::string_view svRest = svEntry.substr(nClose + 1);
        if (!svRest.empty())
        {
            if (svRest.front() != ':')
                return false;
            svPort = svRest.substr(1);
            bHasPort = true;
        }
    }
    else if (std::count(svEntry.begin(), svEntry.end(), ':') == 1)
    {
        const std::size_t nColon = svEntry.find(':');
        svHost = svEntry.substr(0, nColon);
        svPort = svEntry.substr(nColon + 1);
        bHasPort = true;
    }
    // A bare IPv6 address (several colons) carries no port.

    if (svHost.size() >= 2 && svHost.substr(0, 2) == "*.")
        svHost.remove_prefix(1);
    if (!svHost.empty() && svHost.front() == '.')
        svHost.remove_prefix(1);
    if (svHost.empty())
        return false;
    // A bad port drops the whole entry. For example, "host:99999" and "host:" are both skipped.
    if (bHasPort && !ParsePortNumber(svPort, rEntry.m_nPort))
        return false;
    rEntry.m_bAnyPort = !bHasPort;
    rEntry.m_strSuffix.assign(svHost.data(), svHost.size());
    ToLowerAscii(rEntry.m_strSuffix);
    return true;
}

bool CProxyBypassList::Matches(std::string_view svHost, std::uint16_t nPort) const
{
    if (m_bAll)
        return true;
    for (const Entry& entry : m_vecEntries)
    {
        // An entry with a port only applies to that port. "example.com:8080" bypasses only port
        // 8080, never the default 80 or 443.
        if (!entry.m_bAnyPort && entry.m_nPort != nPort)
            continue;
        const std::string_view svSuffix = entry.m_strSuffix.View();
        if (svHost == svSuffix)
            return true;
        // A suffix matches whole labels only: "example.com" covers "www.example.com", not
        // "badexample.com".
        if (svHost.size() > svSuffix.size() && svHost.substr(svHost.size() - svSuffix.size()) == svSuffix &&
            svHost[svHost.size() - svSuffix.size() - 1] == '.')
            return true;
    }
    return false;
}
