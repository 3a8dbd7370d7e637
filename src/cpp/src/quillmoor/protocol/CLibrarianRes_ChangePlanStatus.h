#pragma once
// The "ChangePlanStatus" response: a whole copy of a petition's status, whose members it
// carries as its own.

#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianResponse.h"

class CLibrarianRes_ChangePlanStatus : public CLibrarianResponseClass<CLibrarianRes_ChangePlanStatus>
{
public:
    static CLibrarianResponseType ms_type;

    CLibrarianRes_ChangePlanStatus() = default;
    explicit CLibrarianRes_ChangePlanStatus(const CChangePlanStatus& objStatus) : m_objStatus(objStatus) {}

    const CChangePlanStatus& GetStatus() const { return m_objStatus; }

    bool ToJSON(CJSONObject& rResponse) const override;
    bool FromJSON(const CJSONObject& rResponse) override;

private:
    CChangePlanStatus m_objStatus;
};
