// The pocket's halves, waits, extension operations, pocket id, codes and destruction, against
// the test extension.
#include "quillmoor/pocket/CPocket.h"

#include "TestExtensionLibrary.h"
#include "krcommon/CRandom.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocketClientData.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/CPocketServerData.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/protocol/CLibrarianBase.h"
#include "support/CRecordingLibrarian.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace {

class PocketTest : public ::testing::Test
{
public:
    // Declared ahead of m_spExtension, so the test library is set up before the extension is
    // loaded and destroyed after it; X() reaches the extension's control block through it.
    std::unique_ptr<TestExtensionLibrary> m_upLibrary = std::make_unique<TestExtensionLibrary>("gen2");
    CRefPtr<CExtension> m_spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    // The fields every pocket from NewPocket is built from; SetUp fills them, and a test may
    // change them before it builds another pocket, as the destruction-order test does with
    // spExtension.
    CPocket::Fields m_objFields;
    CRefPtr<CPocket> m_spPocket;

    void SetUp() override
    {
        // An assertion in SetUp ends the test before any pocket is built when the extension did
        // not load.
        ASSERT_TRUE(m_spExtension);
        m_objFields.spExtension = m_spExtension;
        auto spRelease = CRelease::Create(CQMVersion(CKRString("1")), false, CProduct::Create());
        auto spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, CKRString(), spRelease, "h");
        m_objFields.spServerLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString("fr"), CKRString());
        // Both halves get the very same launch data object.
        m_objFields.spClientLaunchData = m_objFields.spServerLaunchData;
        m_spPocket = NewPocket();
    }
    // A pocket on the test extension whose playable is its own client.
    CRefPtr<CPocket> NewPocket() const { return CRefPtr<CPocket>(new CPocket(m_objFields)); }
    // Starts the client with user "u", a default resolution and 0 as its last argument; the result
    // is the pocket's answer.
    bool StartClient(CPocket& rPocket) const { return rPocket.StartClient(CKRString("u"), QXClientResolution{}, 0); }
    // The test extension's control block: tests write the answers it gives and read back the
    // entries it last reached.
    QMTestExtControl& X() { return *m_upLibrary->Control(); }
    // Copies the script into the control block from index 0 and sets the count; entries left from
    // a longer earlier script lie beyond the new count.
    void ServerStatuses(std::vector<int32_t> vec)
    {
        for (std::size_t i = 0; i < vec.size(); ++i)
            X().anServerStatus[i] = vec[i];
        X().nServerStatuses = static_cast<uint32_t>(vec.size());
    }
    // The same scripting for the client half's statuses.
    void ClientStatuses(std::vector<int32_t> vec)
    {
        for (std::size_t i = 0; i < vec.size(); ++i)
            X().anClientStatus[i] = vec[i];
        X().nClientStatuses = static_cast<uint32_t>(vec.size());
    }
    // The pocket is released first, so its destruction runs while the fixture still holds the
    // extension; m_objFields keeps its own reference until the fixture itself goes.
    void TearDown() override
    {
        m_spPocket.Reset();
        m_spExtension.Reset();
    }
};

// One scripted run: the statuses both halves report in turn, which wait to call, and the answer
// expected from it.
struct WaitCase
{
    std::vector<int32_t> vecStatuses;
    // bStart picks between the two waits; the same case runs against the server half and then the
    // client half.
    bool bStart; // WaitOnStart..., else WaitOnStop...
    bool bResult;
};

// Start waits while the status is 0, stop while it is 1 or 2; both halves alike.
TEST_F(PocketTest, Waits)
{
    // Traced: {0,0,1} on start waits through two 0s and ends true at 1; {0,3} ends false at 3 and
    // {4} at once; {1,2,3} on stop waits through 1 and 2 and ends true at 3; {1,4}, {0} and {4}
    // end false on stop.
    const WaitCase aCases[] = {
        {{0, 0, 1}, true, true}, {{0, 3}, true, false}, {{4}, true, false},    {{1, 2, 3}, false, true},
        {{1, 4}, false, false},  {{0}, false, false},   {{4}, false, false},
    };
    for (const auto& rCase : aCases)
    {
        // The statuses are answered one per poll from the start on.
        ServerStatuses(rCase.vecStatuses);
        ClientStatuses(rCase.vecStatuses);
        // A fresh pocket per case, since a pocket's server starts only once.
        CRefPtr<CPocket> spPocket = NewPocket();
        ASSERT_TRUE(StartClient(*spPocket));
        ASSERT_TRUE(spPocket->StartServer());
        EXPECT_EQ(rCase.bResult, rCase.bStart ? spPocket->WaitOnStartServer() : spPocket->WaitOnStopServer())
            << rCase.vecStatuses.size() << " statuses, start " << rCase.bStart;
        EXPECT_EQ(rCase.bResult, rCase.bStart ? spPocket->WaitOnStartClient() : spPocket->WaitOnStopClient())
            << rCase.vecStatuses.size() << " client statuses, start " << rCase.bStart;
    }
}

// A wait on a thread asked to stop ends with false instead of waiting on.
TEST_F(PocketTest, WaitEndsWhenTheThreadIsAskedToStop)
{
    ASSERT_TRUE(m_spPocket->StartServer());
    ServerStatuses({0});
    std::stop_source objStop;
    // Ties the stop token to waits made on this thread while the scope lives.
    CPocket::CWaitStopScope objScope(objStop.get_token());
    // The stop is asked for before the wait begins, so status 0, which would keep a start wait
    // going, ends it at once with false.
    objStop.request_stop();
    EXPECT_FALSE(m_spPocket->WaitOnStartServer());
    // The operation reports status 0, which the operation wait keeps waiting on, so only the stop
    // request can end it.
    X().nOperationStatus = 0;
    void* pvOperation = m_spPocket->SetPocketId(CKRString("p"));
    ASSERT_NE(nullptr, pvOperation);
    EXPECT_FALSE(m_spPocket->WaitOnQXOperation(pvOperation));
    // Even a wait cut short finishes its handle, leaving no operation open in the extension.
    EXPECT_EQ(0u, X().nOpenOperations);
}

// A wait given a time limit ends with false and a line once the limit has passed on an
// extension that never gets there; an operation's handle is still finished.
TEST_F(PocketTest, WaitEndsAtItsTimeLimit)
{
    ASSERT_TRUE(m_spPocket->StartServer());
    // Status 1 keeps a stop wait going, so only the 300 ms limit can end it.
    ServerStatuses({1});
    LogCapture capture;
    EXPECT_FALSE(m_spPocket->WaitOnStopServer(std::chrono::milliseconds(300)));
    // The log line names the status that held and the limit that ran out.
    EXPECT_TRUE(capture.Has("The extension's status stayed 1 for longer than 300 ms; no longer waiting."));
    X().nOperationStatus = 0;
    void* pvOperation = m_spPocket->SetPocketId(CKRString("p"));
    ASSERT_NE(nullptr, pvOperation);
    EXPECT_FALSE(m_spPocket->WaitOnQXOperation(pvOperation, std::chrono::milliseconds(300)));
    EXPECT_TRUE(capture.Has("The extension's status stayed 0 for longer than 300 ms; no longer waiting."));
    EXPECT_EQ(0u, X().nOpenOperations);
}

TEST_F(PocketTest, HalvesStartOnce)
{
    // Before any start both halves report QX_STATUS_NONE, and a stop wait on the unstarted server
    // answers false.
    EXPECT_EQ(QX_STATUS_NONE, m_spPocket->GetServerStatus());
    EXPECT_EQ(QX_STATUS_NONE, m_spPocket->GetClientStatus());
    EXPECT_FALSE(m_spPocket->WaitOnStopServer());
    ASSERT_TRUE(m_spPocket->StartServer());
    // Status 3 is the one that ends a stop wait with true.
    ServerStatuses({3});
    EXPECT_TRUE(m_spPocket->StopServer());
    EXPECT_TRUE(m_spPocket->WaitOnStopServer());
    LogCapture capture;
    // A second start is refused even after a stop: the server handle is still held, and the start
    // requires it to be 0.
    EXPECT_FALSE(m_spPocket->StartServer());
    EXPECT_TRUE(capture.Has("m_qxServer == 0 is false"));
    // The client was never started, so its stop is refused for the missing handle.
    EXPECT_FALSE(m_spPocket->StopClient());
    EXPECT_TRUE(capture.Has("m_qxClient is NULL"));
    // Once the extension refuses the stop, the pocket answers false and logs the failed call.
    X().bStopResult = false;
    EXPECT_FALSE(m_spPocket->StopServer());
    EXPECT_TRUE(capture.Has("Call m_spExtension->StopServer(m_qxServer) failed"));
}

// The status the operation reports, what the extension answers to finishing it, and the wait's
// expected answer.
struct OperationCase
{
    int32_t nStatus;
    bool bFinishResult;
    bool bResult;
};

// Every handle is finished, whatever the operation's end.
TEST_F(PocketTest, WaitOnQXOperationFinishesTheHandle)
{
    // Traced: status 1 with a finish that succeeds gives true; status 2 gives false; status 1 with
    // a refused finish also gives false and logs the refusal.
    const OperationCase aCases[] = {{1, true, true}, {2, true, false}, {1, false, false}};
    ASSERT_TRUE(m_spPocket->StartServer());
    for (const auto& rCase : aCases)
    {
        X().nOperationStatus = rCase.nStatus;
        X().bFinishResult = rCase.bFinishResult;
        // SetPocketId serves here only as a call that hands out an operation handle.
        void* pvOperation = m_spPocket->SetPocketId(CKRString("p"));
        ASSERT_NE(nullptr, pvOperation);
        LogCapture capture;
        EXPECT_EQ(rCase.bResult, m_spPocket->WaitOnQXOperation(pvOperation)) << rCase.nStatus;
        EXPECT_EQ(0u, X().nOpenOperations);
        EXPECT_EQ(!rCase.bFinishResult, capture.Has("Call FinishQXOperation(pvOperation) failed"));
    }
    LogCapture capture;
    // A null handle is refused by both the wait and the status query, the latter answering
    // QX_OPER_STATUS_FAILED.
    EXPECT_FALSE(m_spPocket->WaitOnQXOperation(nullptr));
    EXPECT_EQ(QX_OPER_STATUS_FAILED, m_spPocket->GetOperationStatus(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pvOperation"));
}

TEST_F(PocketTest, SetPocketIdKeepsTheIdOnlyWhenTaken)
{
    LogCapture capture;
    // Without a started server there is no handle to send the id through, so nothing is kept and
    // null comes back.
    EXPECT_EQ(nullptr, m_spPocket->SetPocketId(CKRString("early")));
    EXPECT_TRUE(capture.Has("m_qxServer is NULL"));
    ASSERT_TRUE(m_spPocket->StartServer());
    void* pvOperation = m_spPocket->SetPocketId(CKRString("taken"));
    ASSERT_NE(nullptr, pvOperation);
    EXPECT_EQ("taken", m_spPocket->GetPocketId().ToStdString());
    // Finishing frees the handle's slot before the fill below.
    EXPECT_TRUE(m_spPocket->FinishQXOperation(pvOperation));
    // The test extension has room for 16 open operations; a 17th is refused.
    std::vector<void*> vecOpen;
    for (int i = 0; i < 16; ++i)
        vecOpen.push_back(m_spPocket->SetPocketId(CKRString("fill")));
    EXPECT_EQ(nullptr, m_spPocket->SetPocketId(CKRString("refused")));
    EXPECT_TRUE(capture.Has("pResult is NULL"));
    // The refused call leaves the id of the last one taken, not "refused".
    EXPECT_EQ("fill", m_spPocket->GetPocketId().ToStdString());
    // The sixteen held handles are finished; their answers are not checked here.
    for (void* pv : vecOpen)
        m_spPocket->FinishQXOperation(pv);
}

// Stop everything, then destroy the client and the server, without waiting in between.
TEST_F(PocketTest, Destruction)
{
    ASSERT_TRUE(m_spPocket->StartServer());
    LogCapture capture;
    m_spPocket.Reset();
    EXPECT_TRUE(capture.Has("Destroying pocket."));
    // With only the server started, destroying the server is the last entry the extension sees.
    EXPECT_EQ(std::string("QX2_DestroyServer"), X().szLastEntry);
}

// Without an extension there is no half: status 4, no start, waits and operations end at once.
TEST_F(PocketTest, WithoutAnExtension)
{
    // Default fields carry no extension, so every call below fails at its extension check.
    CRefPtr<CPocket> spPocket(new CPocket(CPocket::Fields{}));
    LogCapture capture;
    EXPECT_EQ(QX_STATUS_NONE, spPocket->GetServerStatus());
    EXPECT_EQ(QX_STATUS_NONE, spPocket->GetClientStatus());
    EXPECT_FALSE(spPocket->StartServer());
    EXPECT_FALSE(StartClient(*spPocket));
    EXPECT_FALSE(spPocket->StartHeadlessClient(CKRString("c"), CKRString("u")));
    EXPECT_TRUE(capture.Has("m_spExtension is NULL"));
    EXPECT_FALSE(spPocket->WaitOnStartServer());
    EXPECT_FALSE(spPocket->WaitOnStopClient());
    // Any non-null address serves as the handle, so the calls get past their null check and fail
    // for the missing extension instead.
    int nOperation = 0;
    EXPECT_EQ(QX_OPER_STATUS_FAILED, spPocket->GetOperationStatus(&nOperation));
    EXPECT_FALSE(spPocket->FinishQXOperation(&nOperation));
    EXPECT_FALSE(spPocket->WaitOnQXOperation(&nOperation));
    EXPECT_TRUE(capture.Has("Call FinishQXOperation(pvOperation) failed"));
    // StopAll answers true even with nothing to stop.
    EXPECT_TRUE(spPocket->StopAll());
    // Cleared so the line checked next can only come from the pocket's destruction.
    capture.Clear();
    spPocket.Reset();
    EXPECT_TRUE(capture.Has("Destroying pocket."));
}

// One call into the extension, with the half whose handle it needs, the entry it must reach and
// the line its false answer logs.
struct PassThroughCase
{
    const char* szCall;
    bool bClient; // needs the client's handle, else the server's
    // Makes the call; true when it was answered (true, or an operation handle).
    std::function<bool(CPocket&)> fnCall;
    const char* szEntry;     // the extension's entry it reaches
    const char* szFalseText; // the line for a false answer of the extension; null: not logged
};

// A non-null callback that does nothing; a null one is refused, as the end of PassThroughCalls
// checks.
void RenderedCallback(void*) {}

// Each call needs the extension and its half's handle, reaches its own entry, and names a
// false answer with its own line.
TEST_F(PocketTest, PassThroughCalls)
{
    const CKRString A("a"), U("u");
    CKRString strValue, strDisplay;
    CPocketClientData objClientData;
    CPocketServerData objServerData;
    // Operation handles are kept here and finished after each call.
    std::vector<void*> vecOperations;
    // Turns a call that hands out an operation into a bool, keeping the handle so FinishOperations
    // can finish it.
    auto Answered = [&](CPocket&, void* pvOperation) {
        if (pvOperation)
            vecOperations.push_back(pvOperation);
        return pvOperation != nullptr;
    };
    // Every kept handle must finish successfully; the list is emptied for the next case.
    auto FinishOperations = [&] {
        for (void* pvOperation : vecOperations)
            EXPECT_TRUE(m_spPocket->FinishQXOperation(pvOperation));
        vecOperations.clear();
    };
    const PassThroughCase aCases[] = {
        {"StopClient", true, [](CPocket& p) { return p.StopClient(); }, "QX2_StopClient",
         "Call m_spExtension->StopClient(m_qxClient) failed"},
        {"GetClientData", true, [&](CPocket& p) { return p.GetClientData(objClientData); }, "QX2_GetClientData",
         "Call m_spExtension->GetClientData(m_qxClient, rClientData) failed"},
        {"GetClientAttrValue", true, [&](CPocket& p) { return p.GetClientAttrValue(A, strValue, strDisplay); },
         "QX2_GetClientAttrValue",
         "Call m_spExtension->GetClientAttrValue(m_qxClient, rStrAttrName, rStrValue, rStrDisplay) failed"},
        {"SetClientResolution", true,
         [&](CPocket& p) { return Answered(p, p.SetClientResolution(QXClientResolution{})); },
         "QX2_SetClientResolution", nullptr},
        {"SetClientAttrValue", true, [&](CPocket& p) { return Answered(p, p.SetClientAttrValue(A, U)); },
         "QX2_SetClientAttrValue", nullptr},
        {"HandleInputEvent", true, [](CPocket& p) { return p.HandleInputEvent(3, 4); }, "QX2_HandleInputEvent",
         nullptr},
        {"SetFrameRenderedCallback", true, [](CPocket& p) { return p.SetFrameRenderedCallback(RenderedCallback, &p); },
         "QX2_SetFrameRenderedCallbackV7", nullptr},
        {"StopServer", false, [](CPocket& p) { return p.StopServer(); }, "QX2_StopServer",
         "Call m_spExtension->StopServer(m_qxServer) failed"},
        {"GetServerData", false, [&](CPocket& p) { return p.GetServerData(objServerData); }, "QX2_GetServerData",
         "Call m_spExtension->GetServerData(m_qxServer, rServerData) failed"},
        {"GetServerAttrValue", false, [&](CPocket& p) { return p.GetServerAttrValue(A, strValue, strDisplay); },
         "QX2_GetServerAttrValue",
         "Call m_spExtension->GetServerAttrValue(m_qxServer, rStrAttrName, rStrValue, rStrDisplay) failed"},
        {"GetUserAttrValue", false, [&](CPocket& p) { return p.GetUserAttrValue(U, A, strValue, strDisplay); },
         "QX2_GetUserAttrValue",
         "Call m_spExtension->GetUserAttrValue(m_qxServer, rStrUserID, rStrAttrName, rStrValue, rStrDisplay) failed"},
        {"Join", false, [&](CPocket& p) { return Answered(p, p.Join(A, U)); }, "QX2_Join", nullptr},
        {"Leave", false, [&](CPocket& p) { return Answered(p, p.Leave(U)); }, "QX2_Leave", nullptr},
        {"SetServerAttrValue", false, [&](CPocket& p) { return Answered(p, p.SetServerAttrValue(A, U)); },
         "QX2_SetServerAttrValue", nullptr},
        {"SetUserAttrValue", false, [&](CPocket& p) { return Answered(p, p.SetUserAttrValue(U, A, U)); },
         "QX2_SetUserAttrValue", nullptr},
    };
    // Each call is made first on a pocket without an extension, then on m_spPocket before its
    // halves start, so both refusals are seen.
    CRefPtr<CPocket> spNoExtension(new CPocket(CPocket::Fields{}));
    for (const auto& rCase : aCases)
    {
        LogCapture capture;
        EXPECT_FALSE(rCase.fnCall(*spNoExtension)) << rCase.szCall;
        EXPECT_TRUE(capture.Has("m_spExtension is NULL")) << rCase.szCall;
        capture.Clear();
        // m_spPocket has the extension but no half yet, so the handle check is what refuses.
        EXPECT_FALSE(rCase.fnCall(*m_spPocket)) << rCase.szCall;
        EXPECT_TRUE(capture.Has(rCase.bClient ? "m_qxClient is NULL" : "m_qxServer is NULL")) << rCase.szCall;
    }
    EXPECT_FALSE(spNoExtension->DoClientsSupportOnFrameRendered());
    // The answer needs only the extension, not a started client.
    EXPECT_TRUE(m_spPocket->DoClientsSupportOnFrameRendered());

    ASSERT_TRUE(StartClient(*m_spPocket));
    ASSERT_TRUE(m_spPocket->StartServer());
    for (const auto& rCase : aCases)
    {
        // The last entry is emptied so an entry left by the previous case cannot pass the check.
        std::strcpy(X().szLastEntry, "");
        EXPECT_TRUE(rCase.fnCall(*m_spPocket)) << rCase.szCall;
        EXPECT_STREQ(rCase.szEntry, X().szLastEntry) << rCase.szCall;
        FinishOperations();
    }
    EXPECT_EQ(3, X().anLastWords[0]);
    EXPECT_EQ(0u, X().nOpenOperations);

    // An extension that answers false; the operations it still hands out are finished.
    X().bStopResult = X().bDataResult = X().bAttrResult = false;
    for (const auto& rCase : aCases)
    {
        LogCapture capture;
        const bool bAnswered = rCase.fnCall(*m_spPocket);
        // Handles are finished before checking, for the calls whose answer is not checked too.
        FinishOperations();
        // Only calls with a false-answer line are checked; the others return handles or answers
        // these flags may leave untouched.
        if (rCase.szFalseText)
        {
            EXPECT_FALSE(bAnswered) << rCase.szCall;
            EXPECT_TRUE(capture.Has(rCase.szFalseText)) << rCase.szCall << "\n" << capture.Dump();
        }
    }
    EXPECT_EQ(0u, X().nOpenOperations);

    LogCapture capture;
    // A null callback is refused before the extension is reached.
    EXPECT_FALSE(m_spPocket->SetFrameRenderedCallback(nullptr, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pfCallback"));
}

// Position of the first line with this text, or the end.
std::size_t IndexOf(const LogCapture& rCapture, const std::string& strText)
{
    // An absent text yields the count of lines, so EXPECT_LT against the count shows a line was
    // logged.
    const std::vector<std::string> vecTexts = rCapture.Texts();
    return static_cast<std::size_t>(std::find(vecTexts.begin(), vecTexts.end(), strText) - vecTexts.begin());
}

// Lines logged when the extension refuses a stop; their positions show the order of the stops.
const char* const STOP_CLIENT_FAILED = "Call m_pQX2Funcs->QX2_StopClient(static_cast<QX2Client>(qxClient)) failed";
const char* const STOP_SERVER_FAILED = "Call m_pQX2Funcs->QX2_StopServer(static_cast<QX2Server>(qxServer)) failed";

// The client is stopped before the server; refusals are ignored and nothing waits.
TEST_F(PocketTest, StopAllStopsTheClientThenTheServer)
{
    ASSERT_TRUE(StartClient(*m_spPocket));
    ASSERT_TRUE(m_spPocket->StartServer());
    // Both stops are refused, so each leaves a line and StopAll must go on past the client's
    // refusal.
    X().bStopResult = false;
    LogCapture capture;
    // StopAll still answers true: refusals are ignored.
    EXPECT_TRUE(m_spPocket->StopAll());
    EXPECT_LT(IndexOf(capture, STOP_CLIENT_FAILED), IndexOf(capture, STOP_SERVER_FAILED)) << capture.Dump();
    // The server line is present, so the client line before it is present too.
    EXPECT_LT(IndexOf(capture, STOP_SERVER_FAILED), capture.Texts().size());
    // The server's stop is the last entry reached, so no wait or other call follows it.
    EXPECT_STREQ("QX2_StopServer", X().szLastEntry);
}

// The last pocket of an extension: "Destroying pocket.", stop, then destroy the client and the
// server at once, and the extension's cleanup runs when the pocket lets it go.
TEST_F(PocketTest, DestructionOrderAndTheLastHoldOfTheExtension)
{
    ASSERT_TRUE(StartClient(*m_spPocket));
    ASSERT_TRUE(m_spPocket->StartServer());
    // Status 1 would keep a stop wait going, so the destruction ending at all shows it does not
    // wait after stopping.
    ServerStatuses({1});
    // Refused stops and destroys each leave a line whose position can be compared.
    X().bStopResult = X().bDestroyResult = false;
    m_objFields.spExtension.Reset();
    // With both other references gone the pocket holds the last one, and its destruction lets the
    // extension go.
    m_spExtension.Reset();
    // Cleanup calls counted so far, so exactly one more can be checked.
    const uint32_t nCleanups = X().nCleanupCalls;
    LogCapture capture;
    m_spPocket.Reset();
    const std::size_t nDestroying = IndexOf(capture, "Destroying pocket.");
    const std::size_t nDestroyClient =
        IndexOf(capture, "Call m_pQX2Funcs->QX2_DestroyClient(static_cast<QX2Client>(qxClient)) failed");
    const std::size_t nDestroyServer =
        IndexOf(capture, "Call m_pQX2Funcs->QX2_DestroyServer(static_cast<QX2Server>(qxServer)) failed");
    // The chain runs: destroying line, client stop, server stop, client destroy, server destroy.
    EXPECT_LT(nDestroying, IndexOf(capture, STOP_CLIENT_FAILED)) << capture.Dump();
    EXPECT_LT(IndexOf(capture, STOP_CLIENT_FAILED), IndexOf(capture, STOP_SERVER_FAILED));
    EXPECT_LT(IndexOf(capture, STOP_SERVER_FAILED), nDestroyClient);
    EXPECT_LT(nDestroyClient, nDestroyServer);
    EXPECT_LT(nDestroyServer, capture.Texts().size());
    EXPECT_EQ(nCleanups + 1, X().nCleanupCalls);
}

// One generator for the process, seeded once; successive addresses are successive draws.
TEST(PocketLocalAddress, SuccessiveDrawsOfOneSeededGenerator)
{
    int nSeeds = 0;
    // The seed function counts its calls, showing the generator is seeded once over both draws.
    CPocket::ResetLocalAddressGenerator([&] {
        ++nSeeds;
        return 2147483647u + 5u; // the generator's modulus folds it to 5
    });
    // A generator of its own seeded with 5 gives the draws the pocket's should match.
    CRandom objExpected;
    objExpected.Seed(5);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ("LOCAL:" + std::to_string(objExpected.NextInt64InRange(0, 9223372036854775807LL)),
                  CPocket::GenerateLocalAddress().ToStdString());
    EXPECT_EQ(1, nSeeds);
    // Back to the default seed; its draws are not known, so only the prefix is checked.
    CPocket::ResetLocalAddressGenerator(nullptr);
    EXPECT_EQ(0u, CPocket::GenerateLocalAddress().ToStdString().rfind("LOCAL:", 0));
}

} // namespace

namespace {

// A playable whose "Bin" layer holds a copy of the test extension, steered through that copy.
struct PlayableWithExtension
{
    // Temporary folder holding the "Bin" layer with the copied extension.
    TempDir dir;
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CPlayable> spPlayable;
    void* pvLibrary = nullptr;

    explicit PlayableWithExtension(const char* szExtension = "game.so")
    {
        // The extension text names a file within the layers, "game.so" by default.
        spRelease = CRelease::Create(CQMVersion(CKRString("1")), CKRString(szExtension), false, spProduct);
        spRelease->AddLocale(CKRString("lang"), CKRString("fr"));
        spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, spRelease, "h");
        std::filesystem::create_directories(dir / "Bin");
        std::filesystem::copy_file(TestExtensionPath("gen2"), dir / "Bin/game.so");
        spPlayable->AddLayer(CNamedLayer::Create("Bin", CLayer::Create(CKRString((dir / "Bin").string()), true)));
        // The copy is opened here too, so its QMTestExt_Reset entry can be reached before any
        // pocket loads it.
        pvLibrary = dlopen((dir / "Bin/game.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // Puts the copy's control state back to its start.
        if (pvLibrary)
            reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(pvLibrary, "QMTestExt_Reset"))();
    }
    ~PlayableWithExtension()
    {
        // Closes the handle opened in the constructor, if there is one.
        if (pvLibrary)
            dlclose(pvLibrary);
    }
};

TEST(PocketCreateFromPlayable, AddressesLibrarianAndNoLogBlock)
{
    PlayableWithExtension playable;
    ASSERT_NE(nullptr, playable.pvLibrary);
    std::shared_ptr<CLibrarianBase> spLibrarian = std::make_shared<CRecordingLibrarian>();
    LogCapture capture;
    CRefPtr<CPocket> spPocket = CPocket::Create(CKRString("10.0.0.5"), 4711, nullptr, playable.spPlayable,
                                                spLibrarian, CKRString("lang"));
    ASSERT_TRUE(spPocket) << capture.Dump();
    // The server address joins the IP text and the port with a colon.
    EXPECT_EQ("10.0.0.5:4711", spPocket->GetServerAddress().ToStdString());
    EXPECT_EQ("", spPocket->GetConnectAddress().ToStdString());
    EXPECT_EQ("", spPocket->GetPocketId().ToStdString());
    EXPECT_EQ("lang", spPocket->GetLocaleName().ToStdString());
    EXPECT_EQ(spLibrarian, spPocket->GetLibrarian());
    // No operation queue was passed, so the pocket has none.
    EXPECT_FALSE(spPocket->GetOperationQueue());
    // The playable runs as its own client: one launch data for both.
    ASSERT_TRUE(spPocket->GetServerLaunchData());
    EXPECT_EQ(spPocket->GetServerLaunchData(), spPocket->GetClientLaunchData());
    EXPECT_FALSE(capture.Has("----- Creating Pocket -----"));
}

TEST(PocketCreateFromPlayable, RefusedSteps)
{
    LogCapture capture;
    // A null playable is refused first.
    EXPECT_FALSE(CPocket::Create(CKRString("h"), 1, nullptr, nullptr, nullptr, CKRString("lang")));
    EXPECT_TRUE(capture.Has("Handed in NULL spPlayable"));
    {
        PlayableWithExtension playable;
        EXPECT_FALSE(CPocket::Create(CKRString(), 1, nullptr, playable.spPlayable, nullptr, CKRString("lang")));
        EXPECT_TRUE(capture.Has("!rIpAddress.empty() is false"));
        // The release has only the "lang" locale, so "nope" cannot be looked up.
        EXPECT_FALSE(CPocket::Create(CKRString("h"), 1, nullptr, playable.spPlayable, nullptr, CKRString("nope")));
        EXPECT_TRUE(capture.Has("Call spRelease->GetLocale(rStrLocale, strLocaleValue) failed"));
    }
    {
        // An extension text that leaves the layers is never loaded.
        PlayableWithExtension playable("../game.so");
        EXPECT_FALSE(CPocket::Create(CKRString("h"), 1, nullptr, playable.spPlayable, nullptr, CKRString("lang")));
        EXPECT_TRUE(capture.Has("Call spPlayable->GetExtensionPath(strExtPath) failed"));
    }
}

} // namespace
