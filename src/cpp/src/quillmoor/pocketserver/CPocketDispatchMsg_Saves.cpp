/*
 * Gives the three save messages their behaviour. pocket_saving keeps the base behaviour.
 * pocket_saved and pocket_suspended share one JSON writer and one log form, because each carries
 * the new playable's hash and path. Only pocket_suspended acts after its send, by making the
 * server exit. Each Create goes through MakeMessage, so it returns an empty pointer when
 * allocation fails.
 */
#include "quillmoor/pocketserver/CPocketDispatchMsg_Saves.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/protocol/CCWProductRef.h"

namespace {

constexpr const char SZ_PLAYABLE_PATH[] = "playable_path";

// "type", "playable_hash", then "playable_path"; stops at the first member that cannot be set.
bool WritePlayableResult(const CPocketDispatchMessage& rMsgObject, CJSONObject& rMsg,
                         const CKRString& m_strPlayableHash, const CKRString& m_strPlayablePath)
{
    // The base ToJSON is called by its qualified name, so "type" comes first and no override runs
    // again.
    if (KR_CALL_FAILED_NAMED(rMsgObject.CPocketDispatchMessage::ToJSON(rMsg), "CPocketDispatchMessage::ToJSON(rMsg)"))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, SZ_PLAYABLE_HASH, m_strPlayableHash)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, SZ_PLAYABLE_PATH, m_strPlayablePath)))
        return false;
    return true;
}

CKRString DescribeSaveResult(const CPocketDispatchMessage& rMsgObject, const CKRString& strPlayableHash)
{
    // The hash is what lets an operator match the line to one save.
    return CKRString::FormatString("%s message (save %s)", rMsgObject.GetTypeName(), strPlayableHash.c_str());
}

} // namespace

std::shared_ptr<CPocketDispatchMsg_PocketSaving> CPocketDispatchMsg_PocketSaving::Create()
{
    return MakeMessage<CPocketDispatchMsg_PocketSaving>();
}

std::shared_ptr<CPocketDispatchMsg_PocketSaved> CPocketDispatchMsg_PocketSaved::Create(const CKRString& rStrPlayableHash,
                                                                                     const CKRString& rStrPlayablePath)
{
    return MakeMessage<CPocketDispatchMsg_PocketSaved>(rStrPlayableHash, rStrPlayablePath);
}

CKRString CPocketDispatchMsg_PocketSaved::DescribeForLog() const
{
    return DescribeSaveResult(*this, m_strPlayableHash);
}

bool CPocketDispatchMsg_PocketSaved::ToJSON(CJSONObject& rMsg) const
{
    return WritePlayableResult(*this, rMsg, m_strPlayableHash, m_strPlayablePath);
}

std::shared_ptr<CPocketDispatchMsg_PocketSuspended>
CPocketDispatchMsg_PocketSuspended::Create(const CKRString& rStrPlayableHash, const CKRString& rStrPlayablePath)
{
    return MakeMessage<CPocketDispatchMsg_PocketSuspended>(rStrPlayableHash, rStrPlayablePath);
}

CKRString CPocketDispatchMsg_PocketSuspended::DescribeForLog() const
{
    return DescribeSaveResult(*this, m_strPlayableHash);
}

bool CPocketDispatchMsg_PocketSuspended::ToJSON(CJSONObject& rMsg) const
{
    return WritePlayableResult(*this, rMsg, m_strPlayableHash, m_strPlayablePath);
}

bool CPocketDispatchMsg_PocketSuspended::PostSendExecute(CPocketServer* pPocketServer)
{
    // Without a server there is nothing to exit, and the post-send step fails.
    if (KR_HANDED_IN_NULL(pPocketServer))
        return false;
    // The gateway runs this only after the send, so the peer already has the saved playable before
    // the server stops.
    if (KR_CALL_FAILED(pPocketServer->Exit()))
        return false;
    return true;
}
