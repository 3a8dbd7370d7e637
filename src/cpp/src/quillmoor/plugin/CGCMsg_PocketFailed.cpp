/*
 * Writes and reads the fail-code message, and maps codes to names through a table indexed by the
 * code.
 */
#include "quillmoor/plugin/CGCMsg_PocketFailed.h"

#include "quillmoor/json/JSONHelpers.h"

#include <array>

namespace {

// The index is the fail code: for example, 9 gives "REJECTED_BY_SERVER".
const std::array<const char*, 18> FAIL_CODE_NAMES = {
    "NONE",           "UNKNOWN",           "PARSE_XML",          "FILE_OPEN",          "DIRECTX",
    "OPENGL",         "CONNECT_TO_SERVER", "COMMUNICATE",        "COMMUNICATE_TIMEOUT", "REJECTED_BY_SERVER",
    "RECONNECT_FAILED", "PARSE_SCRIPT",    "CREATE_CONTROLLER",  "INIT_CONTROLLER",    "INIT_CLIENT_MODULE",
    "INIT_NOTICE_CLIENT", "INIT_SERVER_MODULE", "INIT_NOTICE_SERVER"};

} // namespace

const CKRString CGCMsg_PocketFailed::MSG_TYPE("pocket_failed");

bool CGCMsg_PocketFailed::ToJSON(CJSONObject& rMsg) const
{
    if (!WriteType(rMsg))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "failCode", m_nFailCode)))
        return false;
    return true;
}

bool CGCMsg_PocketFailed::FromJSON(const CJSONObject& rMsg)
{
    if (KR_CALL_FAILED(JSON_GetPropValue(rMsg, "failCode", m_nFailCode)))
        return false;
    return true;
}

const char* CGCMsg_PocketFailed::GetFailCodeName(std::int32_t nFailCode)
{
    // The sign test comes first, so a negative code never reaches the unsigned cast; -1 and 18
    // both give "Unspecified".
    if (nFailCode < 0 || static_cast<std::size_t>(nFailCode) >= FAIL_CODE_NAMES.size())
        return "Unspecified";
    return FAIL_CODE_NAMES[static_cast<std::size_t>(nFailCode)];
}
