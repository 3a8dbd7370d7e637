// The texts of the status's three enumerations, both ways.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include "krcommon/CInt.h"
#include "quillmoor/QuillmoorLog.h"

#include <cstddef>

namespace {

// Table texts by value; a value without a text is null there.
const char* const g_aszChangeStates[] = {"UNKNOWN", "READY_TO_START", "IN_PROGRESS", "FINISHED", "BLOCKED", "ERROR"};
// The null at index 5 sends BLOCKED_BY_PROXY_AUTH down the decimal path both ways: TextOfValue
// gives "5", and ValueOfText finds no text equal to "5" and parses it back to 5.
const char* const g_aszBlockedReasons[] = {"NOT_BLOCKED", "BLOCKED_BY_ANOTHER_LIBRARIAN", "BLOCKED_BY_OLD_QUILLMOOR",
                                           "BLOCKED_BY_LAYER_LOCKS", "BLOCKED_BY_MISSING_CONTENT", nullptr};
const char* const g_aszLockTypes[] = {"WRITE", "READ", "PLAY", "REVOKABLE"};

// The checks name the caller's own expressions.
struct ConvertTexts
{
    // Each is the expression text reported on failure, written as the public converter's own call
    // so the log names that converter's parameters.
    const char* szToStringCall;
    const char* szWholeCheck;
    const char* szFromStringCall;
};

template <std::size_t N>
CKRString TextOfValue(int nValue, const char* const (&aszTexts)[N], const ConvertTexts& texts)
{
    // Table text only for an index inside the array whose entry is not null; for example lock type
    // 7 is past the four texts and comes out as "7", and a negative value also takes the decimal
    // path.
    if (nValue >= 0 && static_cast<std::size_t>(nValue) < N && aszTexts[nValue] != nullptr)
        return CKRString(aszTexts[nValue]);
    CKRString strValue;
    if (!CInt::ToString(nValue, strValue))
    {
        KR_CHECK_REPORT_(::ReportCallFailed, texts.szToStringCall);
        return CKRString();
    }
    return strValue;
}

template <class TEnum, std::size_t N>
TEnum ValueOfText(const CKRString& rStrText, const char* const (&aszTexts)[N], TEnum eCount,
                  const ConvertTexts& texts)
{
    // Each non-null text is matched exactly, so "read" finds no lock type text and goes on to the
    // number check, where it fails.
    for (std::size_t i = 0; i < N; ++i)
    {
        if (aszTexts[i] != nullptr && rStrText == aszTexts[i])
            return static_cast<TEnum>(i);
    }
    // The leading integer must span the whole text: "12abc" fails here and yields the count value,
    // not 12.
    if (static_cast<std::size_t>(CInt::BeginsString(rStrText)) != rStrText.length())
    {
        KR_CHECK_REPORT_(::ReportIsFalse, texts.szWholeCheck);
        return eCount;
    }
    int nValue = 0;
    if (!CInt::FromString(rStrText, nValue))
    {
        KR_CHECK_REPORT_(::ReportCallFailed, texts.szFromStringCall);
        return eCount;
    }
    // There is no range check: "9" read as a state gives 9, a value with no name, which
    // ConvertChangeStateToString writes back as "9".
    return static_cast<TEnum>(nValue);
}

// One set for each enumeration, handed to both helpers by the public converters below.
const ConvertTexts g_stateTexts = {"CInt::ToString(eState, strValue)",
                                   "CInt::BeginsString(rStrState) == rStrState.length()",
                                   "CInt::FromString(rStrState, nState)"};
const ConvertTexts g_reasonTexts = {"CInt::ToString(eBlockedReason, strValue)",
                                    "CInt::BeginsString(rStrBlockedReason) == rStrBlockedReason.length()",
                                    "CInt::FromString(rStrBlockedReason, nBlockedReason)"};
const ConvertTexts g_lockTexts = {"CInt::ToString(eLockType, strValue)",
                                  "CInt::BeginsString(rStrLockType) == rStrLockType.length()",
                                  "CInt::FromString(rStrLockType, nLockType)"};

} // namespace

CKRString CChangePlanStatus::ConvertChangeStateToString(ChangeState eState)
{
    return TextOfValue(eState, g_aszChangeStates, g_stateTexts);
}

CKRString CChangePlanStatus::ConvertBlockedReasonToString(ChangeBlockedReason eBlockedReason)
{
    return TextOfValue(eBlockedReason, g_aszBlockedReasons, g_reasonTexts);
}

CKRString CChangePlanStatus::ConvertLockTypeToString(LayerLockType eLockType)
{
    return TextOfValue(eLockType, g_aszLockTypes, g_lockTexts);
}

ChangeState CChangePlanStatus::ConvertStringToChangeState(const CKRString& rStrState)
{
    return ValueOfText(rStrState, g_aszChangeStates, CHANGE_STATE_COUNT, g_stateTexts);
}

ChangeBlockedReason CChangePlanStatus::ConvertStringToBlockedReason(const CKRString& rStrBlockedReason)
{
    return ValueOfText(rStrBlockedReason, g_aszBlockedReasons, CHANGE_BLOCKED_COUNT, g_reasonTexts);
}

LayerLockType CChangePlanStatus::ConvertStringToLockType(const CKRString& rStrLockType)
{
    return ValueOfText(rStrLockType, g_aszLockTypes, LAYER_LOCK_TYPE_COUNT, g_lockTexts);
}
