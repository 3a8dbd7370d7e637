// The start information arrives from the controlling peer as the start_pocket command's JSON:
// every member missing, of the wrong kind or out of range must be refused without a crash, and
// what is accepted must have usable ports.

#include "JSONInputFuzz.h"
#include "quillmoor/pocketserver/CPocketServerStartInfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CJSONObject obj;
    if (!JSONInputFuzz::Read(pData, nSize, obj))
        return 0;
    CPocketServerStartInfo objInfo;
    CKRString strError;
    if (objInfo.FromJSON(obj, &strError))
    {
        if (objInfo.GetCWConnectData().GetCWPort() <= 0 || objInfo.GetListenPort() < 0 || !strError.empty())
            std::abort();
    }
    else
    {
        // A refusal without a reason would leave the peer guessing; only the warehouse port and
        // the listen port checks and the accessors fail, and each names why.
        if (strError.empty())
            std::abort();
        // The connect data change only on full success.
        if (objInfo.GetCWConnectData().GetCWPort() != -1)
            std::abort();
    }
    return 0;
}
