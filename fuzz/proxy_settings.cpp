// Proxy variables come from the user's environment: a proxy address, a no_proxy list and the
// URL asked about must never crash or leak, whatever their bytes. The input is three texts
// separated by newlines: proxy value, no_proxy list, URL.
#include "krsrc/chromium/CParsedURL.h"
#include "krsrc/chromium/CProxyBypassList.h"
#include "krsrc/chromium/CProxyEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::string_view svInput(reinterpret_cast<const char*>(pData), nSize);
    std::string_view aParts[3];
    for (std::string_view& svPart : aParts)
    {
        const std::size_t nEnd = svInput.find('\n');
        svPart = svInput.substr(0, nEnd);
        svInput = (nEnd == std::string_view::npos) ? std::string_view() : svInput.substr(nEnd + 1);
    }

    CProxyServer server;
    CProxyEnvironment::ParseProxyValue(aParts[0], server);
    const CProxyBypassList list = CProxyBypassList::Parse(aParts[1]);
    CParsedURL url;
    if (CParsedURL::Parse(aParts[2], url))
        list.Matches(url.GetBareHost(), url.GetPort());
    list.Matches(aParts[0], 80);
    return 0;
}
