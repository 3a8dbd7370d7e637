// The first line of the host's log-level file: any bytes give a threshold, and it is the
// leading decimal number that strtoll reads, held within the int range.

#include "src/plugin/projects/QuillmoorPlayer/CPluginLogOutput.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    const int nThreshold = CPluginLogOutput::ParseLevelText(strText.c_str());

    errno = 0;
    long long nExpected = std::strtoll(strText.c_str(), nullptr, 10);
    if (nExpected < INT_MIN)
        nExpected = INT_MIN;
    if (nExpected > INT_MAX)
        nExpected = INT_MAX;
    if (nThreshold != nExpected)
        std::abort();
    return 0;
}
