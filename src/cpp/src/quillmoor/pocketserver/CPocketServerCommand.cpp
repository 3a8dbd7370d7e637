/*
 * Shared base of the pocket-server commands. FromJSON checks that the JSON object's "command"
 * member names the class being filled. CreateAndExecute turns one parsed command object into a
 * registered command, fills it and executes it.
 */
#include "quillmoor/pocketserver/CPocketServerCommand.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"

namespace {

constexpr const char SZ_COMMAND[] = "command";

} // namespace

bool CPocketServerCommand::FromJSON(const CJSONObject& rMsg, CKRString* pStrError)
{
    const CPocketServerCommandType* pType = GetType();
    if (KR_IS_NULL(pType))
        return false;
    CKRString strTypeName;
    if (KR_CALL_FAILED(JSON_GetPropWholeText(rMsg, SZ_COMMAND, strTypeName, pStrError)))
        return false;
    if (strTypeName != pType->GetTypeName())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR,
               "Tried to fill a pocket server command of type '%s' from a JSON object of type '%s'",
               pType->GetTypeName().c_str(), PeerTextForLog(strTypeName.View()).c_str());
        return false;
    }
    KR_LOG(QUILLMOOR, LVL_DEBUG, "About to process command: %s", PeerTextForLog(strTypeName.View()).c_str());
    return true;
}

bool CPocketServerCommand::CreateAndExecute(const CJSONObject& rCmd, CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    CKRString strTypeName;
    // No error text is passed here, so a missing or unreadable "command" member fails the call
    // without any reply to the peer.
    if (KR_CALL_FAILED(JSON_GetPropWholeText(rCmd, SZ_COMMAND, strTypeName)))
        return false;
    std::shared_ptr<CPocketServerCommand> spCommand = CPocketServerCommandType::CreateCommand(strTypeName);
    if (KR_CREATION_FAILED(spCommand))
        return false;
    CKRString strError;
    if (KR_CALL_FAILED(spCommand->FromJSON(rCmd, &strError)))
    {
        // Unreadable arguments are answered to the peer with the reader's error text, and the
        // command is not executed. The result of that send is ignored.
        static_cast<void>(KR_CALL_FAILED(pPocketServer->SendError(strError)));
        return true;
    }
    if (KR_CALL_FAILED(spCommand->Execute(pPocketServer)))
        return false;
    return true;
}
