#pragma once
// The librarian client of the plug-in and of the pocket server, beside the protocol it speaks:
// each request goes as JSON text over a ZeroMQ REQ socket to the content librarian program on
// 127.0.0.1, and its reply comes back to the request object. A
// request that has had no reply for a second starts the librarian program (once per request);
// the wait then goes on in doubling windows until a window would pass the response time-out.
// Usable from any thread; one request at a time is on the socket.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/protocol/CLibrarianBase.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

class CLibrarianReq_Petition;

class CLibrarianUser : public CLibrarianBase
{
public:
    // Where the librarian program listens.
    static constexpr int LIBRARIAN_PORT = 11112;
    static constexpr const char* SZ_ENDPOINT_FORMAT = "tcp://127.0.0.1:%d";

    // A client with its own messaging context and no socket yet; nothing is sent and nothing is
    // started here. nLibrarianPort is the librarian's port; only stand-ins listen elsewhere.
    static std::shared_ptr<CLibrarianUser> Create(std::chrono::microseconds tdResponseTimeout,
                                                  int nLibrarianPort = LIBRARIAN_PORT);
    // Closes the socket, then ends the context; an undelivered request is dropped.
    ~CLibrarianUser() override;
    CLibrarianUser(const CLibrarianUser&) = delete;
    CLibrarianUser& operator=(const CLibrarianUser&) = delete;

    bool MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError = nullptr) override;

    bool PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                             const CCWConnectData& rCWConnectData) override;
    bool PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                              const CCWConnectData& rCWConnectData, bool bForceUpdate) override;
    bool PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                       const CCWConnectData& rCWConnectData) override;
    bool PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                        const CCWConnectData& rCWConnectData) override;
    bool PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                  const CCWConnectData& rCWConnectData) override;
    bool PetitionAddSavePlayable(std::int32_t* pnPetitionToken, const CSavePlayableDesc& rSavePlayableDesc) override;
    bool PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken, const CKRString& rStrArchivesDir,
                                               bool bForceWipeContent) override;
    bool RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus) override;
    bool RequestPetitionForget(std::int32_t nPetitionToken) override;
    // An OK reply says the librarian will quit (true), a No reply that it will not (false).
    bool RequestQuit(bool* pbQuitting) override;
    bool GatewayThreadUpdate() override { return true; }
    bool MainThreadUpdate() override { return true; }

    // The body of the seven petitions: the request's token goes to pnPetitionToken once the
    // librarian answered it with a Petition reply. An Error reply fails the petition.
    bool MakePetitionRequest(std::int32_t* pnPetitionToken, const std::shared_ptr<CLibrarianReq_Petition>& spRequest);

private:
    CLibrarianUser(std::unique_ptr<zmq::context_t>& rspZmqContext, const CKRString& strEndpoint,
                   std::chrono::microseconds tdResponseTimeout);

    // CLibrarianUser_Socket.cpp; all three run under the request mutex.
    // The kept socket, else a new one connected to the endpoint; null on failure.
    zmq::socket_t* GetSocket();
    // A request longer than the librarian takes (JSON_MAX_REQUEST_BYTES) is refused unsent.
    bool SendRequest(const CJSONObject& objRequest);
    // Waits for the reply, starting the librarian once when it is slow to come.
    bool ReceiveResponse(CJSONObject& objResponse);
    // A REQ socket that missed its reply cannot send again: the next request makes a new one.
    void CloseSocket();

    std::unique_ptr<zmq::context_t> m_pZmqContext;
    std::recursive_mutex m_mutexRequest;
    CKRString m_strEndpoint;
    std::unique_ptr<zmq::socket_t> m_pZmqSocket;
    std::chrono::microseconds m_tdResponseTimeout;
};
