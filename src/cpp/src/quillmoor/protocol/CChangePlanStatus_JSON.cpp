// The wire form of the status: the members of the ChangePlanStatus response.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

bool CChangePlanStatus::StateCostAndProgressToJSON(CJSONObject& rJSONObject) const
{
    // The state and reason go out as texts from the converters, and a reason without a table text
    // goes out as its decimal number; cost and progress then add their byte counts as members of
    // this same object.
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_UPDATE_STATE, ConvertChangeStateToString(m_eState))))
        return false;
    if (KR_CALL_FAILED(
            JSON_SetPropValue(rJSONObject, SZ_BLOCKED_REASON, ConvertBlockedReasonToString(m_eBlockedReason))))
        return false;
    if (KR_CALL_FAILED(m_objCost.ToJSON(rJSONObject)))
        return false;
    if (KR_CALL_FAILED(m_objProgress.ToJSON(rJSONObject)))
        return false;
    return true;
}

bool CChangePlanStatus::ToJSON(CJSONObject& rJSONObject) const
{
    if (KR_CALL_FAILED(StateCostAndProgressToJSON(rJSONObject)))
        return false;
    CJSONArray jArrBlockedBy;
    // The set iterates in ascending enum value, so the array order is fixed, for example ["WRITE",
    // "PLAY"].
    for (LayerLockType eLockType : m_setBlockedByLocks)
        JSON_AddArrayElt(jArrBlockedBy, ConvertLockTypeToString(eLockType));
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BLOCKED_BY_LOCKS, jArrBlockedBy)))
        return false;
    // The PID is always written, as -1 when no librarian blocks.
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BLOCKING_LIBRARIAN_PID, m_nBlockingLibrarianPID)))
        return false;
    // An empty host or realm is left out, and FromJSON leaves a missing one as it was.
    if (!m_strProxyHost.empty() && KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PROXY_HOST, m_strProxyHost)))
        return false;
    if (!m_strProxyRealm.empty() && KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PROXY_REALM, m_strProxyRealm)))
        return false;
    // The user name tells the user which entry was refused; the password never leaves.
    const CProxyCredentials objRefused(m_objInvalidProxyCredentials.GetUsername(), CKRString());
    if (KR_CALL_FAILED(objRefused.ToJSON(rJSONObject)))
        return false;
    if (!m_strNewPlayableHash.empty() &&
        KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_NEW_PLAYABLE_HASH, m_strNewPlayableHash)))
        return false;
    if (!m_strNewPlayablePath.empty() &&
        KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_NEW_PLAYABLE_PATH, m_strNewPlayablePath)))
        return false;
    return true;
}

namespace {

// An optional text member: absent leaves the member as it was.
bool ReadOptional(const CJSONObject& rJSONObject, const char* szPropName, CKRString& rStrValue)
{
    if (!JSON_HasProp(rJSONObject, szPropName))
        return true;
    return JSON_GetPropValue(rJSONObject, szPropName, rStrValue);
}

} // namespace

bool CChangePlanStatus::FromJSON(const CJSONObject& rJSONObject)
{
    CKRString strState;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_UPDATE_STATE, strState)))
        return false;
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Setting state from JSON");
    // The converted state is stored before it is checked, so an unreadable text leaves
    // CHANGE_STATE_COUNT in the status when false is returned.
    SetState(ConvertStringToChangeState(strState));
    if (KR_IS_FALSE(m_eState != CHANGE_STATE_COUNT))
        return false;

    CKRString strBlockedReason;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_BLOCKED_REASON, strBlockedReason)))
        return false;
    // Likewise an unreadable reason stays stored as CHANGE_BLOCKED_COUNT.
    m_eBlockedReason = ConvertStringToBlockedReason(strBlockedReason);
    if (KR_IS_FALSE(m_eBlockedReason != CHANGE_BLOCKED_COUNT))
        return false;

    CJSONArray jArrBlockedBy;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_BLOCKED_BY_LOCKS, jArrBlockedBy)))
        return false;
    // Each element must be a lock type text or a whole integer; one bad element stops the read,
    // with the elements before it already inserted.
    for (std::uint32_t index = 0; index < jArrBlockedBy.Size(); ++index)
    {
        CKRString strBlockedBy;
        if (KR_CALL_FAILED(JSON_GetArrayElt(jArrBlockedBy, index, strBlockedBy)))
            return false;
        const LayerLockType eLockType = ConvertStringToLockType(strBlockedBy);
        if (KR_IS_FALSE(eLockType != LAYER_LOCK_TYPE_COUNT))
            return false;
        // The kinds are added to those already held, so a status that had lock kinds keeps them
        // alongside the new ones; duplicates collapse in the set.
        m_setBlockedByLocks.insert(eLockType);
    }

    // Required, unlike the proxy and new-playable texts, which ToJSON may leave out.
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_BLOCKING_LIBRARIAN_PID, m_nBlockingLibrarianPID)))
        return false;
    if (KR_CALL_FAILED(ReadOptional(rJSONObject, SZ_PROXY_HOST, m_strProxyHost)))
        return false;
    if (KR_CALL_FAILED(ReadOptional(rJSONObject, SZ_PROXY_REALM, m_strProxyRealm)))
        return false;
    // The refused credentials come from the same flat object; ToJSON sent them with an empty
    // password.
    if (KR_CALL_FAILED(m_objInvalidProxyCredentials.FromJSON(rJSONObject, nullptr)))
        return false;
    // Cost and progress read their members from this same flat object.
    if (KR_CALL_FAILED(m_objCost.FromJSON(rJSONObject)))
        return false;
    if (KR_CALL_FAILED(m_objProgress.FromJSON(rJSONObject)))
        return false;
    if (KR_CALL_FAILED(ReadOptional(rJSONObject, SZ_NEW_PLAYABLE_HASH, m_strNewPlayableHash)))
        return false;
    if (KR_CALL_FAILED(ReadOptional(rJSONObject, SZ_NEW_PLAYABLE_PATH, m_strNewPlayablePath)))
        return false;
    return true;
}
