// The idle time-out under a flood: requests that arrive back to back for longer than the idle
// time-out keep the librarian up, so a plan they poll runs to its end; once they stop, the
// librarian ends as idle after the time-out. The gateway's clock is a stepping clock that each
// poll moves on, so the flood outlasts the time-out in a fraction of a second. (Not a threads
// test: libzmq's own threads are not instrumented, so ThreadSanitizer flags their hand-overs.)

#include "quillmoor/librarian/CContentLibrarianGateway.h"

#include "krcommon/platform/Disk.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "support/CTestChangePetition.h"
#include "support/CTestChangePlan.h"
#include "support/LibrarianPortClient.h"
#include "support/LogCapture.h"
#include "support/SteppingClock.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto IDLE_TIME_OUT = 1s;
// Each poll moves the clock on by this much: twenty polls make one time-out.
constexpr auto POLL_STEP = 50ms;
// The plan is in progress for this long on the clock, three time-outs.
constexpr auto INSTALL_TIME = 3s;
// The plan also stays in progress for this many main-loop passes, so the main loop looks at the
// time-out many times during the flood.
constexpr int INSTALL_PASSES = 10;
constexpr int POLLS_IN_A_BURST = 64;
// Far longer than the flood needs: it ends when the plan finishes.
constexpr auto FLOOD_BOUND = 60s;

// Opens a petition whose plan is in progress for INSTALL_PASSES passes and until INSTALL_TIME has
// passed on the clock, then finished; answers its token.
class CStartInstallRequest : public CLibrarianRequestClass<CStartInstallRequest>
{
public:
    static CLibrarianRequestType ms_type;

    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override
    {
        auto* pContentLibrarian = dynamic_cast<CContentLibrarian*>(pLibrarian);
        if (pContentLibrarian == nullptr)
            return nullptr;
        const auto fnMakePlan = [](CContentLibrarian* pPlanLibrarian) {
            std::shared_ptr<CTestChangePlan> spPlan = CTestChangePlan::Create(pPlanLibrarian);
            const IDisk::Clock::time_point timeStart = GetDisk().Now();
            spPlan->SetStep([timeStart](CTestChangePlan& rPlan) {
                const bool bDone =
                    rPlan.GetExecutions() >= INSTALL_PASSES && GetDisk().Now() - timeStart >= INSTALL_TIME;
                return rPlan.UpdateChangeState(bDone ? CHANGE_STATE_FINISHED : CHANGE_STATE_IN_PROGRESS);
            });
            return spPlan;
        };
        std::int32_t nToken = -1;
        auto* pPetition = new CTestChangePetition(CCWProductRef::CreateProduct("Flooded"),
                                                  CTestChangePetition::Options().MakePlan(fnMakePlan));
        if (!pContentLibrarian->AddPetition(&nToken, pPetition))
            return nullptr;
        return std::make_shared<CLibrarianRes_Petition>(nToken);
    }
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>&) override { return false; }
};
CLibrarianRequestType CStartInstallRequest::ms_type("GatewayTestStartInstall", &CStartInstallRequest::CreateDefault);

// A status poll of the petition in "token" during which POLL_STEP passes on the clock.
class CSlowPollRequest : public CLibrarianRequestClass<CSlowPollRequest>
{
public:
    static CLibrarianRequestType ms_type;
    static inline std::atomic<SteppingClock*> ms_pClock {nullptr};

    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override
    {
        return CLibrarianRequest::FromJSON(rRequest, rStrError) && JSON_GetPropValue(rRequest, "token", m_nToken);
    }
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override
    {
        if (SteppingClock* pClock = ms_pClock.load())
            pClock->Advance(POLL_STEP);
        CChangePlanStatus objStatus;
        if (pLibrarian == nullptr || !pLibrarian->RequestPetitionStatus(m_nToken, &objStatus))
            return nullptr;
        return std::make_shared<CLibrarianRes_ChangePlanStatus>(objStatus);
    }
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>&) override { return false; }

private:
    std::int32_t m_nToken = -1;
};
CLibrarianRequestType CSlowPollRequest::ms_type("GatewayTestSlowPoll", &CSlowPollRequest::CreateDefault);

// A client that keeps several requests on their way: a dealer socket, each request after the
// empty part a reply socket expects.
class PipeliningClient
{
public:
    PipeliningClient()
    {
        m_socket.set(zmq::sockopt::linger, 0);
        m_socket.connect(CKRString::FormatString(CContentLibrarianGateway::SZ_ADDRESS_FORMAT,
                                                 CContentLibrarianGateway::LIBRARIAN_PORT)
                             .ToStdString());
    }
    void Send(const std::string& strRequest)
    {
        static_cast<void>(m_socket.send(zmq::message_t(), zmq::send_flags::sndmore));
        static_cast<void>(m_socket.send(zmq::buffer(strRequest), zmq::send_flags::none));
    }
    // The next reply, or nothing when none came within the bound.
    std::optional<std::string> Receive(std::chrono::milliseconds bound = 30s)
    {
        zmq::pollitem_t item {m_socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, bound) == 0)
            return std::nullopt;
        zmq::message_t delimiter;
        zmq::message_t reply;
        if (!m_socket.recv(delimiter, zmq::recv_flags::none) || !m_socket.recv(reply, zmq::recv_flags::none))
            return std::nullopt;
        return reply.to_string();
    }

private:
    zmq::context_t m_context {1};
    zmq::socket_t m_socket {m_context, zmq::socket_type::dealer};
};

TEST(GatewayFloodOnLibrarianPort, RequestsBackToBackKeepTheLibrarianUpUntilThePlanTheyPollFinishes)
{
    LibraryScope objLibrary;
    LogCapture objLog;
    SteppingClock objClock;
    ASSERT_TRUE(CLibrarianRequestType::GetTypeMap().Register(CStartInstallRequest::GetStaticType()));
    ASSERT_TRUE(CLibrarianRequestType::GetTypeMap().Register(CSlowPollRequest::GetStaticType()));
    CSlowPollRequest::ms_pClock = &objClock;
    std::shared_ptr<CContentLibrarianGateway> spGateway = CContentLibrarianGateway::Create(CContentLocator());
    ASSERT_NE(spGateway, nullptr) << objLog.Dump();
    const std::shared_ptr<CContentLibrarian> spLibrarian = spGateway->GetLibrarian();
    spGateway->SetTimeOut(IDLE_TIME_OUT);
    spLibrarian->SetChangePlanTimeOut(0s);

    // The program's main loop.
    std::atomic<bool> bMainLoopEnded {false};
    std::thread threadMain([&] {
        while (spGateway->IsRunning())
            spLibrarian->MainThreadUpdate();
        bMainLoopEnded = true;
    });

    LibrarianPortClient objStarter;
    const std::optional<std::string> petition = objStarter.Ask(R"({"type":"GatewayTestStartInstall"})");
    ASSERT_TRUE(petition.has_value());
    const std::size_t nTokenAt = petition->find("\"token\":");
    ASSERT_NE(nTokenAt, std::string::npos) << *petition;
    const std::string strPoll = R"({"type":"GatewayTestSlowPoll","token":)" +
                                std::to_string(std::stoi(petition->substr(nTokenAt + 8))) + "}";

    // Bursts of polls, each sent whole before its replies are read, so the gateway finds the
    // next poll waiting as it answers one.
    PipeliningClient objFlood;
    int nPolls = 0;
    bool bFinished = false;
    bool bEndedWhileInProgress = false;
    bool bAnswered = true;
    const auto timeGiveUp = std::chrono::steady_clock::now() + FLOOD_BOUND;
    while (bAnswered && !bFinished && !bEndedWhileInProgress && std::chrono::steady_clock::now() < timeGiveUp)
    {
        for (int i = 0; i < POLLS_IN_A_BURST; ++i)
            objFlood.Send(strPoll);
        for (int i = 0; i < POLLS_IN_A_BURST; ++i)
        {
            const std::optional<std::string> reply = objFlood.Receive();
            bAnswered = reply.has_value();
            if (!bAnswered)
                break;
            ++nPolls;
            const bool bReplyFinished = reply->find(R"("update_state":"FINISHED")") != std::string::npos;
            EXPECT_TRUE(bReplyFinished || reply->find(R"("update_state":"IN_PROGRESS")") != std::string::npos ||
                        reply->find(R"("update_state":"UNKNOWN")") != std::string::npos)
                << *reply;
            bFinished = bFinished || bReplyFinished;
            bEndedWhileInProgress = bEndedWhileInProgress || (!bReplyFinished && bMainLoopEnded);
        }
    }
    EXPECT_TRUE(bAnswered);
    EXPECT_FALSE(bEndedWhileInProgress) << "the librarian ended as idle after " << nPolls << " polls";
    EXPECT_TRUE(bFinished) << objLog.Dump();
    EXPECT_FALSE(bMainLoopEnded);
    EXPECT_GT(nPolls * POLL_STEP, 2 * IDLE_TIME_OUT) << "the flood outlasted the time-out";

    // Once the flood stops, the librarian ends as idle after the time-out.
    objClock.Advance(2 * IDLE_TIME_OUT);
    EXPECT_TRUE(WaitFor([&] { return bMainLoopEnded.load(); }));
    objClock.Advance(60s);
    threadMain.join();
    CSlowPollRequest::ms_pClock = nullptr;
}

} // namespace
