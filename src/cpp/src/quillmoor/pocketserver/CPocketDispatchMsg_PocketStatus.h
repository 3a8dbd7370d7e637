#pragma once
// "pocket_status": the pocket server's status changed.

#include "quillmoor/pocketserver/CPocketDispatchMessage.h"
#include "quillmoor/pocketserver/PocketServerStatus.h"

inline constexpr const char SZ_STATUS[] = "status";

class CPocketDispatchMsg_PocketStatus : public CPocketDispatchMessage
{
public:
    explicit CPocketDispatchMsg_PocketStatus(POCKET_SERVER_STATUS eStatus) : m_eStatus(eStatus) {}
    static std::shared_ptr<CPocketDispatchMsg_PocketStatus> Create(POCKET_SERVER_STATUS eStatus);

    const char* GetTypeName() const override { return "pocket_status"; }
    // "pocket_status message (READY)".
    CKRString DescribeForLog() const override;
    // "status": the status text ("UNKNOWN" for a value without one).
    bool ToJSON(CJSONObject& rMsg) const override;

private:
    POCKET_SERVER_STATUS m_eStatus;
};
