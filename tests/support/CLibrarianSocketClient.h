#pragma once
// A librarian reached over its socket: each slot sends the matching request from a ZeroMQ REQ
// socket on 127.0.0.1 and waits for the reply no longer than the time-out given. For the
// request tool, the demo and tests that talk to the running librarian program.

#include "quillmoor/protocol/CLibrarianBase.h"

#include <zmq.hpp>

#include <chrono>
#include <memory>
#include <string>

class CLibrarianSocketClient : public CLibrarianBase
{
public:
    static constexpr int DEFAULT_PORT = 11112;

    CLibrarianSocketClient(int nPort, std::chrono::milliseconds timeReplyTimeOut);

    // "tcp://127.0.0.1:PORT".
    const std::string& GetAddress() const { return m_strAddress; }
    // One raw text out, one reply back. False on a time-out (TimedOut() then answers true) or a
    // socket failure, with the reason in GetError().
    bool Exchange(const std::string& strRequest, std::string& rStrReply);
    bool TimedOut() const { return m_bTimedOut; }
    const std::string& GetError() const { return m_strError; }

    // Sends the request's JSON and hands the reply read back to it.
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
    bool RequestQuit(bool* pbWillQuit) override;
    // Nothing to do on the client side.
    bool GatewayThreadUpdate() override { return true; }
    bool MainThreadUpdate() override { return true; }

private:
    // The request made and run; its token through pnPetitionToken when it went through.
    template <class TRequest>
    bool MakePetition(std::int32_t* pnPetitionToken, const std::shared_ptr<TRequest>& spRequest);

    std::string m_strAddress;
    std::chrono::milliseconds m_timeReplyTimeOut;
    zmq::context_t m_context;
    // Made on first use and made anew after a failed exchange, since a REQ socket that missed
    // its reply cannot send again.
    std::unique_ptr<zmq::socket_t> m_spSocket;
    bool m_bTimedOut = false;
    std::string m_strError;
};
