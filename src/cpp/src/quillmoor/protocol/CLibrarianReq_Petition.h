#pragma once
// Base of the seven requests that open a petition; each is answered with a Petition response
// whose token it keeps.

#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/services/CProxyCredentials.h"

#include <cstdint>

class CLibrarianReq_Petition : public CLibrarianRequest
{
public:
    // Keeps the token of a Petition response; any other kind leaves it as it was.
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>& spResponse) override;
    // Puts credentials into the request before it is sent again.
    virtual bool UpdateProxyCredentials(const CProxyCredentials& objCredentials) = 0;

    // -1 until a Petition response has been handled.
    std::int32_t GetPetitionToken() const { return m_nPetitionToken; }

protected:
    // The end of Respond once the librarian opened the petition: the Petition response, or
    // the Error response with strCreateFailed when it cannot be made.
    static std::shared_ptr<CLibrarianResponse> PetitionReply(std::int32_t nPetitionToken,
                                                             const CKRString& strCreateFailed);

private:
    std::int32_t m_nPetitionToken = -1;
};
