#pragma once
// The one interface through which anything asks a librarian for work: open a petition, poll
// its status, forget it, ask the librarian to quit. The content librarian implements it by
// doing the work, the plug-in's client by sending requests over the librarian socket; code
// that follows a petition is written against this interface alone.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <memory>

class CCWConnectData;
class CCWProductRef;
class CChangePlanStatus;
class CLibrarianRequest;
class CLibrarianResponse;
class CSavePlayableDesc;

class CLibrarianBase
{
public:
    virtual ~CLibrarianBase() = default;

    // Runs one request and hands its response to it. An Error response fills pStrError and
    // gives true when pStrError is given; without it the message is logged and the result
    // is false. This form answers in-process through the request's Respond.
    virtual bool MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError = nullptr);

    // Petitions: each writes the new petition's token through pnPetitionToken.
    virtual bool PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                                     const CCWConnectData& rCWConnectData) = 0;
    virtual bool PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                      const CCWProductRef& rProductRef,
                                                      const CCWConnectData& rCWConnectData, bool bForceUpdate) = 0;
    virtual bool PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                               const CCWConnectData& rCWConnectData) = 0;
    virtual bool PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                const CCWConnectData& rCWConnectData) = 0;
    virtual bool PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                          const CCWConnectData& rCWConnectData) = 0;
    virtual bool PetitionAddSavePlayable(std::int32_t* pnPetitionToken, const CSavePlayableDesc& rSavePlayableDesc) = 0;
    virtual bool PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken, const CKRString& rStrArchivesDir,
                                                       bool bForceWipeContent) = 0;

    // A token the librarian no longer knows gives a status in the ERROR state, and true.
    virtual bool RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus) = 0;
    // A token the librarian no longer knows changes nothing, and gives true.
    virtual bool RequestPetitionForget(std::int32_t nPetitionToken) = 0;
    // Whether the librarian will quit goes to pbWillQuit when it is given.
    virtual bool RequestQuit(bool* pbWillQuit) = 0;

    // The librarian program's own threads call these; both give true.
    virtual bool GatewayThreadUpdate() = 0;
    virtual bool MainThreadUpdate() = 0;

protected:
    // The end of MakeRequest for either implementation, once the response is in hand.
    static bool HandleReply(const std::shared_ptr<CLibrarianRequest>& spRequest,
                            const std::shared_ptr<CLibrarianResponse>& spResponse, CKRString* pStrError);
};
