/*
 * Client side of the librarian protocol over ZeroMQ. Create builds the context and the client. Its
 * Petition and Request methods each build a request and pass it to MakeRequest, which serializes
 * it and sends it. MakeRequest receives the reply under m_mutexRequest, turns it into a response,
 * and hands non-Error replies to the request's HandleResponse. Afterwards the Petition methods
 * copy out the opened petition's token, RequestPetitionStatus copies the status, and RequestQuit
 * copies the quit answer.
 */
#include "quillmoor/protocol/CLibrarianUser.h"

#include "krcommon/platform/Disk.h"
#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_AddSavePlayable.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_InstallLocalArchives.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionForget.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_Quit.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfRepairProduct.h"
#include "quillmoor/protocol/CLibrarianResponse.h"

#include <zmq.hpp>

#include <new>

namespace {

// "HH:MM:SS", and ".ffffff" when there is a fraction of a second.
CKRString ResponseTimeText(std::chrono::microseconds tdElapsed)
{
    // For example, 3,723,000,250 µs gives 3,723 s with fraction 250, so "01:02:03.000250"; exactly
    // 5 s gives "00:00:05". Hours do not wrap at 24, so 90,000 s gives "25:00:00".
    const long long nMicroseconds = tdElapsed.count();
    const long long nSeconds = nMicroseconds / 1000000;
    const long long nFraction = nMicroseconds % 1000000;
    CKRString strText = CKRString::FormatString("%02lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    if (nFraction != 0)
        strText += CKRString::FormatString(".%06lld", nFraction);
    return strText;
}

} // namespace

std::shared_ptr<CLibrarianUser> CLibrarianUser::Create(std::chrono::microseconds tdResponseTimeout, int nLibrarianPort)
{
    std::unique_ptr<zmq::context_t> spZmqContext;
    try
    {
        // new (std::nothrow) turns an allocation failure into null, which is checked below. A
        // failing zmq context constructor still throws zmq::error_t, which is caught here.
        spZmqContext.reset(new (std::nothrow) zmq::context_t(1));
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create a ZMQ context: %s", e.what());
        return nullptr;
    }
    if (KR_CREATION_FAILED(spZmqContext.get()))
        return nullptr;
    // The endpoint is built from the port with SZ_ENDPOINT_FORMAT; no socket is opened here or in
    // the constructor.
    const CKRString strEndpoint = CKRString::FormatString(SZ_ENDPOINT_FORMAT, nLibrarianPort);
    std::shared_ptr<CLibrarianUser> spLibrarianUser;
    try
    {
        // The constructor moves the context out of spZmqContext, so from then on the client owns
        // it. Plain new can throw bad_alloc, which is caught below.
        spLibrarianUser.reset(new CLibrarianUser(spZmqContext, strEndpoint, tdResponseTimeout));
    }
    catch (const std::bad_alloc&)
    {
    }
    // On failure the context, still held here or by the dropped client, is ended with it.
    if (KR_CREATION_FAILED(spLibrarianUser))
        return nullptr;
    return spLibrarianUser;
}

CLibrarianUser::CLibrarianUser(std::unique_ptr<zmq::context_t>& rspZmqContext, const CKRString& strEndpoint,
                               std::chrono::microseconds tdResponseTimeout)
    : m_pZmqContext(std::move(rspZmqContext)), m_strEndpoint(strEndpoint), m_tdResponseTimeout(tdResponseTimeout)
{
}

CLibrarianUser::~CLibrarianUser()
{
    // The socket is released before the context because ending a ZeroMQ context waits for its
    // sockets to close. The reverse order could block.
    m_pZmqSocket.reset();
    m_pZmqContext.reset();
}

bool CLibrarianUser::MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError)
{
    if (KR_HANDED_IN_NULL(spRequest))
        return false;
    CJSONObject objRequest;
    if (KR_CALL_FAILED(spRequest->ToJSON(objRequest)))
        return false;
    // Read on the same clock as the wait for the reply.
    const IDisk::Clock::time_point tStart = GetDisk().Now();
    CJSONObject objResponse;
    {
        // The lock covers send and receive together, so concurrent callers cannot interleave
        // requests and replies on the socket. It is recursive, so a thread already holding it may
        // take it again.
        const std::lock_guard<std::recursive_mutex> lock(m_mutexRequest);
        if (KR_CALL_FAILED(SendRequest(objRequest)))
            return false;
        if (KR_CALL_FAILED(ReceiveResponse(objResponse)))
        {
            // Only a failed receive closes the socket before returning; a failed send leaves it
            // open.
            CloseSocket();
            return false;
        }
    }
    // The elapsed time is taken after the lock is released, so it includes any wait for the lock
    // as well as the round trip. It is only computed when debug logging is on.
    if (QUILLMOOR.GetMaxOutputLogLevel() >= LVL_DEBUG)
    {
        const auto tdElapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(GetDisk().Now() - tStart);
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Response Time: %s", ResponseTimeText(tdElapsed).c_str());
    }
    const std::shared_ptr<CLibrarianResponse> spResponse = CLibrarianResponse::Create(objResponse);
    if (KR_CREATION_FAILED(spResponse))
        return false;
    // Non-Error replies go to the request, whose HandleResponse decides whether the kind fits. For
    // example, a No to a Quit request succeeds with GetWillQuit false.
    if (!spResponse->IsError())
        return !KR_CALL_FAILED(spRequest->HandleResponse(spResponse));
    // With pStrError given, an Error reply returns true once its message is copied, and the
    // request's HandleResponse is never called. Without pStrError, the message is logged and false
    // is returned.
    if (pStrError != nullptr)
        return !KR_CALL_FAILED(spResponse->GetErrorMessage(*pStrError));
    CKRString strError;
    if (KR_CALL_FAILED(spResponse->GetErrorMessage(strError)))
        return false;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Received error response: %s", PeerTextForLog(strError.View()).c_str());
    return false;
}

bool CLibrarianUser::MakePetitionRequest(std::int32_t* pnPetitionToken,
                                         const std::shared_ptr<CLibrarianReq_Petition>& spRequest)
{
    if (KR_HANDED_IN_NULL(pnPetitionToken) || KR_CREATION_FAILED(spRequest))
        return false;
    // MakeRequest is called without pStrError, so an Error reply is logged and gives false,
    // leaving *pnPetitionToken untouched.
    if (KR_CALL_FAILED(MakeRequest(spRequest)))
        return false;
    *pnPetitionToken = spRequest->GetPetitionToken();
    return true;
}

// Each Petition method below builds its request class from its arguments and lets
// MakePetitionRequest send it and return the token.
bool CLibrarianUser::PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                         const CCWProductRef& rProductRef,
                                                         const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_StatusOfInstallCWProductRef::Create(rProductRef, rCWConnectData)));
}

bool CLibrarianUser::PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                          const CCWProductRef& rProductRef,
                                                          const CCWConnectData& rCWConnectData, bool bForceUpdate)
{
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_AuthorizeInstallCWProductRef::Create(rProductRef, rCWConnectData, bForceUpdate)));
}

bool CLibrarianUser::PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                   const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_StatusOfRepairProduct::Create(rStrProduct, rCWConnectData)));
}

bool CLibrarianUser::PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                    const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_AuthorizeRepairProduct::Create(rStrProduct, rCWConnectData)));
}

bool CLibrarianUser::PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                              const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_PlayCWProductRef::Create(rProductRef, rCWConnectData)));
}

bool CLibrarianUser::PetitionAddSavePlayable(std::int32_t* pnPetitionToken, const CSavePlayableDesc& rSavePlayableDesc)
{
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_AddSavePlayable::Create(rSavePlayableDesc)));
}

bool CLibrarianUser::PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken,
                                                           const CKRString& rStrArchivesDir, bool bForceWipeContent)
{
    // The check's text keeps the caller's spelling of the call, without a blank after the comma.
    return !KR_CALL_FAILED(MakePetitionRequest(pnPetitionToken,
                                               CLibrarianReq_InstallLocalArchives::Create(rStrArchivesDir,bForceWipeContent)));
}

// pStatus must be given before anything is sent. *pStatus gets the status only when both the
// exchange and HandleResponse succeed.
bool CLibrarianUser::RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus)
{
    if (KR_HANDED_IN_NULL(pStatus))
        return false;
    const std::shared_ptr<CLibrarianReq_PetitionStatus> spRequest = CLibrarianReq_PetitionStatus::Create(nPetitionToken);
    if (KR_CREATION_FAILED(spRequest))
        return false;
    if (KR_CALL_FAILED(MakeRequest(spRequest)))
        return false;
    *pStatus = spRequest->GetStatus();
    return true;
}

bool CLibrarianUser::RequestPetitionForget(std::int32_t nPetitionToken)
{
    const std::shared_ptr<CLibrarianReq_PetitionForget> spRequest = CLibrarianReq_PetitionForget::Create(nPetitionToken);
    if (KR_CREATION_FAILED(spRequest))
        return false;
    return !KR_CALL_FAILED(MakeRequest(spRequest));
}

bool CLibrarianUser::RequestQuit(bool* pbQuitting)
{
    const std::shared_ptr<CLibrarianReq_Quit> spRequest = CLibrarianReq_Quit::Create();
    if (KR_CREATION_FAILED(spRequest))
        return false;
    if (KR_CALL_FAILED(MakeRequest(spRequest)))
        return false;
    // pbQuitting may be null when the caller only wants the request sent; the return value then
    // says only whether the exchange worked.
    if (pbQuitting != nullptr)
        *pbQuitting = spRequest->GetWillQuit();
    return true;
}
