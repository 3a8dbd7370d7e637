#pragma once
// The "PetitionStatus" request: the petition's change-plan status, answered with a
// ChangePlanStatus response whose status the client keeps.

#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_TokenRequest.h"

class CLibrarianReq_PetitionStatus
    : public CLibrarianRequestClass<CLibrarianReq_PetitionStatus, CLibrarianReq_TokenRequest>
{
public:
    static CLibrarianRequestType ms_type;

    using CMessageClass::CMessageClass;
    // A new request about the petition with this token.
    static std::shared_ptr<CLibrarianReq_PetitionStatus> Create(std::int32_t nPetitionToken);

    // The status last received.
    const CChangePlanStatus& GetStatus() const { return m_objStatus; }

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // Keeps the status of a ChangePlanStatus response; false for any other kind.
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) override;

private:
    CChangePlanStatus m_objStatus;
};
