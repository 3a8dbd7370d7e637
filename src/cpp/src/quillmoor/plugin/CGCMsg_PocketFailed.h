#pragma once
// "pocket_failed": the game could not start or has failed, and "failCode" says why.

#include "quillmoor/plugin/CGameClientMsg.h"

#include <cstdint>

class CGCMsg_PocketFailed : public CGameClientMsgClass<CGCMsg_PocketFailed>
{
public:
    static const CKRString MSG_TYPE;

    CGCMsg_PocketFailed() = default;
    explicit CGCMsg_PocketFailed(std::int32_t nFailCode) : m_nFailCode(nFailCode) {}

    bool ToJSON(CJSONObject& rMsg) const override;
    // Reads "failCode"; the dispatcher has checked the type already.
    bool FromJSON(const CJSONObject& rMsg);

    std::int32_t GetFailCode() const { return m_nFailCode; }

    // The name of a fail code, "NONE" for 0 to "INIT_NOTICE_SERVER" for 17; "Unspecified"
    // for any other code.
    static const char* GetFailCodeName(std::int32_t nFailCode);

private:
    std::int32_t m_nFailCode = 0;
};
