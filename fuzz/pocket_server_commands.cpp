// Commands arrive from the controlling peer as JSON text: whatever they hold, a command is
// refused or carried out against the server without a crash. A fresh server per input, with a
// scripted librarian and an in-process memcached; no listen loop runs.

#include "JSONInputFuzz.h"
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"
#include "quillmoor/pocketserver/CPocketServerLib.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"
#include "support/CRecordingLibrarian.h"
#include "support/FakeMemcached.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Writes each message as the gateway would, and drops it.
class WritingGateway : public IPocketServerGateway
{
public:
    bool SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg) override
    {
        CJSONObject objMsg;
        return spMsg && spMsg->ToJSON(objMsg);
    }
    void StopListenLoop() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool s_bLibrary = CPocketServerLib::InitLibrary();
    static FakeMemcached* const s_pMemcached = new FakeMemcached();
    if (!s_bLibrary)
        std::abort();
    CJSONObject objCommand;
    if (!JSONInputFuzz::Read(pData, nSize, objCommand))
        return 0;
    std::shared_ptr<CPocketServer> spServer =
        CPocketServer::Create(std::make_shared<CRecordingLibrarian>(), CKRString(s_pMemcached->Address()));
    if (!spServer)
        std::abort();
    WritingGateway gateway;
    spServer->AttachGateway(&gateway);
    CPocketServerCommand::CreateAndExecute(objCommand, spServer.get());
    spServer->UpdatePocketInfo();
    return 0;
}
