// The game-client messages as the gateway's receive thread handles them: the input is a run of
// message texts, one after another at each blank line, read and dispatched by a gateway without
// its receive thread (no socket is made and nothing is launched). Whatever comes in, the state
// stays one of the four and the fail code is never set to 0 once it was not.

#include "quillmoor/plugin/CGameClientGateway.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view MESSAGE_SEPARATOR = "\n\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::shared_ptr<CGameClientGateway> spGateway =
        CGameClientGateway::CreateWithoutThread(800, 600, false, 0x1234, nullptr, CKRString("<qpd/>"));
    if (spGateway == nullptr)
        std::abort();
    std::string_view strInput(reinterpret_cast<const char*>(pData), nSize);
    std::int32_t nLastFailCode = 0;
    for (;;)
    {
        const std::size_t nEnd = strInput.find(MESSAGE_SEPARATOR);
        spGateway->HandleReceivedText(strInput.substr(0, nEnd));
        const GAME_CLIENT_STATE eState = spGateway->GetClientState();
        if (eState < GAME_CLIENT_STATE_NONE || eState > GAME_CLIENT_STATE_FAILED)
            std::abort();
        if (nLastFailCode != 0 && spGateway->GetFailCode() == 0)
            std::abort();
        nLastFailCode = spGateway->GetFailCode();
        if (nEnd == std::string_view::npos)
            break;
        strInput.remove_prefix(nEnd + MESSAGE_SEPARATOR.size());
    }
    return 0;
}
