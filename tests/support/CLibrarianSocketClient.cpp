/*
 * Runs each librarian slot over a ZeroMQ REQ socket. A slot builds its request object and
 * MakeRequest writes it as JSON. Exchange sends that text and polls for the reply within the
 * time-out. The reply is read back into a CJSONObject, turned into a response by
 * CLibrarianResponse::Create and handed to HandleReply together with the request. Petition slots
 * then read their token from the request object. Any failed exchange drops the socket, so the next
 * one opens a fresh socket, and m_bTimedOut and m_strError always describe only the latest
 * exchange.
 */
#include "support/CLibrarianSocketClient.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONException.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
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
#include "quillmoor/protocol/ZmqCalls.h"

CLibrarianSocketClient::CLibrarianSocketClient(int nPort, std::chrono::milliseconds timeReplyTimeOut)
    : m_strAddress("tcp://127.0.0.1:" + std::to_string(nPort)), m_timeReplyTimeOut(timeReplyTimeOut)
{
}

bool CLibrarianSocketClient::Exchange(const std::string& strRequest, std::string& rStrReply)
{
    // These are cleared first so that a success leaves no reason from an earlier failure behind.
    m_bTimedOut = false;
    m_strError.clear();
    try
    {
        if (!m_spSocket)
        {
            // Linger 0 makes closing a socket that still holds an unanswered request drop it at
            // once instead of waiting on the context.
            m_spSocket = std::make_unique<zmq::socket_t>(m_context, zmq::socket_type::req);
            m_spSocket->set(zmq::sockopt::linger, 0);
            ConnectZmq(*m_spSocket, m_strAddress.c_str());
        }
        zmq::message_t request(strRequest.data(), strRequest.size());
        // The send's result is not checked here. The poll below is the only check that a reply
        // came back.
        static_cast<void>(SendZmq(*m_spSocket, request, zmq::send_flags::none));
        zmq::pollitem_t item = {m_spSocket->handle(), 0, ZMQ_POLLIN, 0};
        // The time-out is given to the poll in milliseconds; with 500 ms the poll returns 0 if
        // nothing has arrived by then.
        const int nPolled = PollZmq(&item, 1, static_cast<long>(m_timeReplyTimeOut.count()));
        // A negative count is a poll error. It is thrown so the catch below can record the reason
        // and drop the socket.
        if (nPolled < 0)
            throw zmq::error_t();
        if (nPolled == 0)
        {
            m_bTimedOut = true;
            m_strError = "No reply from " + m_strAddress + " within " + std::to_string(m_timeReplyTimeOut.count()) +
                         " ms";
            // The socket still awaits its reply, so it is discarded rather than used for the next
            // request.
            m_spSocket.reset();
            return false;
        }
        zmq::message_t reply;
        if (!ReceiveZmq(*m_spSocket, reply, zmq::recv_flags::none))
        {
            m_strError = "No reply from " + m_strAddress;
            m_spSocket.reset();
            return false;
        }
        rStrReply = reply.to_string();
        return true;
    }
    catch (const zmq::error_t& error)
    {
        // This catch covers failures in making, connecting, sending, polling and receiving, and
        // each of them ends with the socket dropped.
        m_strError = std::string("Socket error on ") + m_strAddress + ": " + error.what();
        m_spSocket.reset();
        return false;
    }
}

bool CLibrarianSocketClient::MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError)
{
    // A null request fails before anything is sent and leaves GetError() as it was.
    if (KR_HANDED_IN_NULL(spRequest))
        return false;
    CJSONObject objRequest;
    if (KR_CALL_FAILED(spRequest->ToJSON(objRequest)))
        return false;
    std::string strRequest;
    CJSONWriter::Write(objRequest, strRequest);
    std::string strReply;
    // Failures up to HandleReply leave pStrError untouched; their reason is only in GetError() and
    // the log.
    if (!Exchange(strRequest, strReply))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", m_strError.c_str());
        return false;
    }
    CJSONObject objReply;
    try
    {
        CJSONReader::Read(strReply, objReply);
    }
    catch (const CJSONException& error)
    {
        m_strError = std::string("Unreadable reply: ") + error.what();
        KR_LOG(QUILLMOOR, LVL_ERROR, "%s", m_strError.c_str());
        return false;
    }
    // A reply that parses as JSON but is not a known response gives null here. This path sets the
    // error without logging it.
    const std::shared_ptr<CLibrarianResponse> spResponse = CLibrarianResponse::Create(objReply);
    if (KR_IS_NULL(spResponse))
    {
        m_strError = "Unknown reply: " + strReply;
        return false;
    }
    // The request object and pStrError go on to the base class, which deals with the response.
    return HandleReply(spRequest, spResponse, pStrError);
}

template <class TRequest>
bool CLibrarianSocketClient::MakePetition(std::int32_t* pnPetitionToken, const std::shared_ptr<TRequest>& spRequest)
{
    // A null token pointer or a request that failed to be created fails before anything is sent.
    if (KR_HANDED_IN_NULL(pnPetitionToken) || KR_CREATION_FAILED(spRequest))
        return false;
    if (KR_CALL_FAILED(MakeRequest(spRequest)))
        return false;
    *pnPetitionToken = spRequest->GetPetitionToken();
    return true;
}

bool CLibrarianSocketClient::PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                                 const CCWProductRef& rProductRef,
                                                                 const CCWConnectData& rCWConnectData)
{
    // Each petition slot differs only in the request type it creates; sending and reading the
    // token are shared in MakePetition.
    return MakePetition(pnPetitionToken, CLibrarianReq_StatusOfInstallCWProductRef::Create(rProductRef, rCWConnectData));
}

bool CLibrarianSocketClient::PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                                  const CCWProductRef& rProductRef,
                                                                  const CCWConnectData& rCWConnectData,
                                                                  bool bForceUpdate)
{
    return MakePetition(pnPetitionToken,
                        CLibrarianReq_AuthorizeInstallCWProductRef::Create(rProductRef, rCWConnectData, bForceUpdate));
}

bool CLibrarianSocketClient::PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                           const CCWConnectData& rCWConnectData)
{
    return MakePetition(pnPetitionToken, CLibrarianReq_StatusOfRepairProduct::Create(rStrProduct, rCWConnectData));
}

bool CLibrarianSocketClient::PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken,
                                                            const CKRString& rStrProduct,
                                                            const CCWConnectData& rCWConnectData)
{
    return MakePetition(pnPetitionToken, CLibrarianReq_AuthorizeRepairProduct::Create(rStrProduct, rCWConnectData));
}

bool CLibrarianSocketClient::PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                                      const CCWConnectData& rCWConnectData)
{
    return MakePetition(pnPetitionToken, CLibrarianReq_PlayCWProductRef::Create(rProductRef, rCWConnectData));
}

bool CLibrarianSocketClient::PetitionAddSavePlayable(std::int32_t* pnPetitionToken,
                                                     const CSavePlayableDesc& rSavePlayableDesc)
{
    return MakePetition(pnPetitionToken, CLibrarianReq_AddSavePlayable::Create(rSavePlayableDesc));
}

bool CLibrarianSocketClient::PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken,
                                                                   const CKRString& rStrArchivesDir,
                                                                   bool bForceWipeContent)
{
    return MakePetition(pnPetitionToken, CLibrarianReq_InstallLocalArchives::Create(rStrArchivesDir, bForceWipeContent));
}

bool CLibrarianSocketClient::RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus)
{
    if (KR_HANDED_IN_NULL(pStatus))
        return false;
    auto spRequest = std::make_shared<CLibrarianReq_PetitionStatus>(nPetitionToken);
    if (KR_CALL_FAILED(MakeRequest(spRequest)))
        return false;
    *pStatus = spRequest->GetStatus();
    return true;
}

bool CLibrarianSocketClient::RequestPetitionForget(std::int32_t nPetitionToken)
{
    return !KR_CALL_FAILED(MakeRequest(std::make_shared<CLibrarianReq_PetitionForget>(nPetitionToken)));
}

bool CLibrarianSocketClient::RequestQuit(bool* pbWillQuit)
{
    auto spRequest = std::make_shared<CLibrarianReq_Quit>();
    if (KR_CALL_FAILED(MakeRequest(spRequest)))
        return false;
    // The out-flag is optional; with null the quit request is still sent and its answer dropped.
    if (pbWillQuit != nullptr)
        *pbWillQuit = spRequest->GetWillQuit();
    return true;
}
