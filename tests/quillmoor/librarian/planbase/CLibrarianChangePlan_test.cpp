/*
 * Exercises CLibrarianChangePlan through CTestChangePlan. Plans are made either against the
 * LibrarianFixture librarian or with no librarian at all. Petitions are filed with the librarian,
 * attached with AddPetition and read back through StatusOf, so the checks see what a client would
 * see. A SteppingClock moves the time the plan sees for the time-out rules, and LogCapture checks
 * the logged lines. Tables map single lock and lock-set results onto state, blocking set and cost.
 * Later tests cover the warehouse client, the plan's two disk queues, and how a proxy's request
 * for credentials blocks a plan until a petition supplies them.
 */
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "krcommon/AddressForLog.h"

#include "../LibrarianFixture.h"

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "support/LogCapture.h"
#include "support/SteppingClock.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The one product every petition filed through AddTo names, so a plan can hold several petitions
// for the same content.
const CCWProductRef KEY = CCWProductRef::CreateProduct("Alpha");

// Fills a format that holds KR_ADDRESS_FORMAT with the object's address as AddressForLog renders
// it, giving the exact text a plan logs about itself.
std::string Addressed(const char* szFormat, const void* pObject)
{
    return CKRString::FormatString(szFormat, AddressForLog(pObject)).ToStdString();
}

// A plan of the test's own, made outside the librarian, whose petitions the librarian owns.
class ChangePlanTest : public LibrarianFixture
{
protected:
    // Files a petition for KEY with the fixture's librarian and attaches it to the given plan. The
    // librarian owns the petition, so the returned pointer is only used for lookups and removal. A
    // failed attach is recorded as a failed expectation and the test goes on.
    CChangePetition* AddTo(const std::shared_ptr<CTestChangePlan>& spPlan)
    {
        CChangePetition* pPetition = nullptr;
        Add(KEY, {}, &pPetition);
        EXPECT_TRUE(spPlan->AddPetition(pPetition));
        return pPetition;
    }

    std::shared_ptr<CTestChangePlan> m_spPlan = CTestChangePlan::Create(m_spLibrarian.get(), "127.0.0.1", 1);
};

TEST_F(ChangePlanTest, IsLoggedWhenMadeAndDestroyed)
{
    LogCapture objLog;
    auto spPlan = CTestChangePlan::Create(nullptr);
    // Both lines are formatted while the plan still lives; after reset the pointer is null and
    // would no longer match the address the constructor and destructor wrote.
    const std::string strCreating = Addressed(KR_ADDRESS_FORMAT " - Creating change plan.", spPlan.get());
    const std::string strDestroying = Addressed(KR_ADDRESS_FORMAT " - Destroying change plan.", spPlan.get());
    spPlan.reset();
    EXPECT_TRUE(objLog.Has(strCreating));
    EXPECT_TRUE(objLog.Has(strDestroying));
}

TEST_F(ChangePlanTest, AJoiningPetitionGetsTheStatusAndEveryPetitionGetsEachUpdate)
{
    // The state is set before any petition joins, so AddPetition alone must hand READY_TO_START to
    // the newcomer.
    EXPECT_TRUE(m_spPlan->UpdateChangeState(CHANGE_STATE_READY_TO_START));
    CChangePetition* pFirst = AddTo(m_spPlan);
    EXPECT_EQ(CHANGE_STATE_READY_TO_START, StatusOf(pFirst->GetToken()).GetState());
    CChangePetition* pSecond = AddTo(m_spPlan);
    // Adding the same petition a second time still answers true but the plan holds two, not three,
    // so each petition is held once.
    EXPECT_TRUE(m_spPlan->AddPetition(pSecond));
    EXPECT_EQ(2U, m_spPlan->GetPetitions().size());

    // Changing the plan's state does not reach petitions by itself. The second petition still
    // reads READY_TO_START until UpdateStatusOfPetitions pushes IN_PROGRESS to each one.
    EXPECT_TRUE(m_spPlan->UpdateChangeState(CHANGE_STATE_IN_PROGRESS));
    EXPECT_EQ(CHANGE_STATE_READY_TO_START, StatusOf(pSecond->GetToken()).GetState());
    EXPECT_TRUE(m_spPlan->UpdateStatusOfPetitions());
    for (CChangePetition* pPetition : {pFirst, pSecond})
        EXPECT_EQ(CHANGE_STATE_IN_PROGRESS, StatusOf(pPetition->GetToken()).GetState());

    LogCapture objLog;
    // Null is refused and logged, and removing null is refused too. Removing the same petition
    // twice answers true both times and leaves one.
    EXPECT_FALSE(m_spPlan->AddPetition(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL pPetition"));
    EXPECT_FALSE(m_spPlan->RemovePetition(nullptr));
    EXPECT_TRUE(m_spPlan->RemovePetition(pFirst));
    EXPECT_TRUE(m_spPlan->RemovePetition(pFirst));
    EXPECT_EQ(1U, m_spPlan->GetPetitions().size());
}

TEST_F(ChangePlanTest, APetitionTimesOutOnlyWhenOlderThanTheTimeOut)
{
    // Time is stepped by hand. After 10s the polled petition has its status read, while the silent
    // one never does.
    SteppingClock objClock;
    CChangePetition* pSilent = AddTo(m_spPlan);
    CChangePetition* pPolled = AddTo(m_spPlan);
    objClock.Advance(10s);
    StatusOf(pPolled->GetToken());
    EXPECT_FALSE(m_spPlan->IsTimedOut());
    EXPECT_EQ(2U, m_spPlan->GetPetitions().size());

    // At 11s the silent petition, unread for 11s, is dropped and the polled one, read 1s ago,
    // stays, so the petition time-out lies between 10s and 11s. The plan still holds a petition,
    // so it is not timed out.
    objClock.Advance(1s);
    EXPECT_FALSE(m_spPlan->IsTimedOut());
    EXPECT_EQ(1U, m_spPlan->GetPetitions().size());
    EXPECT_EQ(1U, m_spPlan->GetPetitions().count(pPolled));
    // The dropped petition goes back to the librarian, which deletes it on its gateway pass; the
    // fixture counts exactly one deletion.
    EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
    EXPECT_EQ(1, *m_spDeletions);
    (void)pSilent;
}

TEST_F(ChangePlanTest, APlanWithoutPetitionsTimesOutOnlyAfterAPositiveIdleTimeOut)
{
    SteppingClock objClock;
    // With a 1s plan time-out, removing the only petition at 5s starts the idle time. At 6s the
    // plan is exactly 1s idle and not yet timed out; 1us later it is, so only strictly older
    // counts.
    m_spLibrarian->SetChangePlanTimeOut(1s);
    CChangePetition* pPetition = AddTo(m_spPlan);
    objClock.Advance(5s);
    EXPECT_TRUE(m_spPlan->RemovePetition(pPetition));
    objClock.Advance(1s);
    EXPECT_FALSE(m_spPlan->IsTimedOut());
    objClock.Advance(1us);
    EXPECT_TRUE(m_spPlan->IsTimedOut());

    // A time-out of zero turns the idle rule off: after 1000s more the empty plan still is not
    // timed out.
    m_spLibrarian->SetChangePlanTimeOut(0s);
    objClock.Advance(1000s);
    EXPECT_FALSE(m_spPlan->IsTimedOut());

    // Without a librarian the plan lets go of its petitions and is done.
    auto spOrphan = CTestChangePlan::Create(nullptr);
    // pPetition was removed from m_spPlan above, so it is free to join the orphan. A plan with no
    // librarian times out at once and lets go of what it holds.
    EXPECT_TRUE(spOrphan->AddPetition(pPetition));
    EXPECT_TRUE(spOrphan->IsTimedOut());
    EXPECT_TRUE(spOrphan->GetPetitions().empty());
}

TEST_F(ChangePlanTest, ForceTimeOutHandsBackEveryPetition)
{
    AddTo(m_spPlan);
    AddTo(m_spPlan);
    // Both petitions are handed back at once and the gateway pass deletes both. A plan with no
    // librarian and no petitions still answers true.
    EXPECT_TRUE(m_spPlan->ForceTimeOut());
    EXPECT_TRUE(m_spPlan->GetPetitions().empty());
    EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
    EXPECT_EQ(2, *m_spDeletions);
    EXPECT_TRUE(CTestChangePlan::Create(nullptr)->ForceTimeOut());
}

TEST_F(ChangePlanTest, StateChangesAreLoggedAndUnknownStartsThePlanOver)
{
    LogCapture objLog;
    // A status that holds only a blocking librarian PID is expected to move the plan from UNKNOWN
    // to BLOCKED. The move is logged as "address: old ==> new" with the states' string names.
    CChangePlanStatus objBlocked;
    objBlocked.SetBlockingLibrarianPID(77);
    EXPECT_TRUE(m_spPlan->SetStatus(objBlocked));
    EXPECT_TRUE(objLog.Has(CKRString::FormatString(KR_ADDRESS_FORMAT ": %s ==> %s", AddressForLog(m_spPlan.get()),
                                                   CChangePlanStatus::ConvertChangeStateToString(CHANGE_STATE_UNKNOWN)
                                                       .c_str(),
                                                   CChangePlanStatus::ConvertChangeStateToString(CHANGE_STATE_BLOCKED)
                                                       .c_str())
                               .ToStdString()));

    // Only the state changes; the same state again logs nothing.
    objLog.Clear();
    EXPECT_TRUE(m_spPlan->UpdateChangeState(CHANGE_STATE_IN_PROGRESS));
    // The PID 77 and its BLOCKED_BY_ANOTHER_LIBRARIAN reason survive the move to IN_PROGRESS, and
    // no reset is counted, since no move so far went to UNKNOWN.
    EXPECT_EQ(77, m_spPlan->GetStatus().GetBlockingLibrarianPID());
    EXPECT_EQ(BLOCKED_BY_ANOTHER_LIBRARIAN, m_spPlan->GetStatus().GetBlockedReason());
    EXPECT_TRUE(m_spPlan->UpdateChangeState(CHANGE_STATE_IN_PROGRESS));
    EXPECT_EQ(1U, objLog.Lines().size());
    EXPECT_EQ(0, m_spPlan->GetResets());

    // A move to UNKNOWN starts the plan over and counts one reset.
    EXPECT_TRUE(m_spPlan->UpdateChangeState(CHANGE_STATE_UNKNOWN));
    EXPECT_EQ(1, m_spPlan->GetResets());
    // Setting ERROR replaces the whole status, so the PID falls back to -1. A default status then
    // brings UNKNOWN again and a second reset.
    EXPECT_TRUE(m_spPlan->SetStatus(CHANGE_STATE_ERROR));
    EXPECT_EQ(-1, m_spPlan->GetStatus().GetBlockingLibrarianPID());
    EXPECT_TRUE(m_spPlan->SetStatus(CChangePlanStatus()));
    EXPECT_EQ(2, m_spPlan->GetResets());
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, m_spPlan->GetChangeState());
}

// The plan's status with some cost and progress to lose.
void GiveCostAndProgress(CLibrarianChangePlan& rPlan)
{
    // 10 bytes to download and 5 downloaded are non-zero, so a case can tell a cleared status,
    // which reads 0 for both, from a kept one.
    rPlan.GetStatus().GetCost().m_uBytesToDownload = 10;
    rPlan.GetStatus().GetProgress().m_uBytesDownloaded = 5;
}

// One row of the single-lock table: the step that sets the lock's result, UpdateStatus's answer,
// and then the state, blocking lock types, whether cost and progress survive, the resets and an
// expected log line.
struct LockCase
{
    const char* szName;
    std::function<void(CLibrarianLayerLock&)> fnLock;
    bool bAnswer;
    ChangeState eState;
    CChangePlanStatus::LockTypeSet setBlockedBy;
    // False when the result clears cost and progress to zero.
    bool bCostKept;
    int nResets;
    const char* szLogged; // with the plan's address, or null
};

TEST_F(ChangePlanTest, ASingleLockResultBecomesStatus)
{
    // A failed lock answers false and logs. A granted one changes nothing. A refusal blocks with
    // the refusing type, clearing cost for a writer but keeping it for a player. A refusal naming
    // LAYER_LOCK_TYPE_COUNT drops to UNKNOWN, clearing cost and counting a reset. The result 9,
    // which the log calls unknown, answers false and is logged.
    const std::vector<LockCase> vecCases = {
        {"failed", [](CLibrarianLayerLock& r) { r.HandleFailed(); }, false, CHANGE_STATE_IN_PROGRESS, {}, true, 0,
         "Failed to get a lock on layers in change plan " KR_ADDRESS_FORMAT},
        {"locked", [](CLibrarianLayerLock& r) { r.SetLockResult(LOCK_RESULT_LOCKED); }, true,
         CHANGE_STATE_IN_PROGRESS, {}, true, 0, nullptr},
        {"refused by a writer", [](CLibrarianLayerLock& r) { r.HandleNoLock(LAYER_LOCK_TYPE_WRITE); }, true,
         CHANGE_STATE_BLOCKED, {LAYER_LOCK_TYPE_WRITE}, false, 0, nullptr},
        {"refused by a player", [](CLibrarianLayerLock& r) { r.HandleNoLock(LAYER_LOCK_TYPE_PLAY); }, true,
         CHANGE_STATE_BLOCKED, {LAYER_LOCK_TYPE_PLAY}, true, 0, nullptr},
        {"refused by nobody", [](CLibrarianLayerLock& r) { r.HandleNoLock(LAYER_LOCK_TYPE_COUNT); }, true,
         CHANGE_STATE_UNKNOWN, {}, false, 1, nullptr},
        {"unknown result", [](CLibrarianLayerLock& r) { r.SetLockResult(static_cast<LOCK_RESULT>(9)); }, false,
         CHANGE_STATE_IN_PROGRESS, {}, true, 0,
         "Unknown lock result 9 for locking layer in change plan " KR_ADDRESS_FORMAT},
    };
    for (const LockCase& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.szName);
        LogCapture objLog;
        // Each row gets a fresh plan with no librarian, moved to IN_PROGRESS and given cost, so no
        // row depends on the one before.
        auto spPlan = CTestChangePlan::Create(nullptr);
        spPlan->UpdateChangeState(CHANGE_STATE_IN_PROGRESS);
        GiveCostAndProgress(*spPlan);
        // The lock asks for WRITE on a bare layer; only the result the row sets on it matters
        // here.
        const auto spLock = CLibrarianLayerLock::Create(CLayer::Create(), LAYER_LOCK_TYPE_WRITE);
        ASSERT_NE(nullptr, spLock);
        rCase.fnLock(*spLock);
        EXPECT_EQ(rCase.bAnswer, spPlan->UpdateStatus(spLock));
        EXPECT_EQ(rCase.eState, spPlan->GetChangeState());
        EXPECT_EQ(rCase.setBlockedBy, spPlan->GetStatus().GetBlockedByLocks());
        EXPECT_EQ(rCase.bCostKept ? 10U : 0U, spPlan->GetStatus().GetCost().m_uBytesToDownload);
        EXPECT_EQ(rCase.bCostKept ? 5U : 0U, spPlan->GetStatus().GetProgress().m_uBytesDownloaded.load());
        EXPECT_EQ(rCase.nResets, spPlan->GetResets());
        if (rCase.szLogged != nullptr)
        {
            // The row's text holds KR_ADDRESS_FORMAT, filled with this row's plan address; on
            // failure the whole capture is printed.
            EXPECT_TRUE(objLog.Has(Addressed(rCase.szLogged, spPlan.get()))) << objLog.Dump();
        }
    }
    LogCapture objLog;
    // An empty lock pointer is refused and its name logged.
    EXPECT_FALSE(m_spPlan->UpdateStatus(std::shared_ptr<CLibrarianLayerLock>()));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayerLock"));
}

TEST_F(ChangePlanTest, ALockSetResultBecomesStatus)
{
    // One lock-set row: the types added as blockers, whether the set failed, then the answer, the
    // plan's blocking set and whether cost survives.
    struct SetCase
    {
        const char* szName;
        std::vector<LayerLockType> vecRefusedBy;
        bool bFailed;
        bool bAnswer;
        CChangePlanStatus::LockTypeSet setBlockedBy;
        bool bCostKept;
    };
    // State is BLOCKED exactly when some type blocked, else it stays UNKNOWN. A writer among the
    // blockers clears cost, readers alone keep it, and READ added twice appears once in the plan's
    // set. A failed set answers false.
    const std::vector<SetCase> vecCases = {
        {"locked", {}, false, true, {}, true},
        {"refused by a writer and a reader", {LAYER_LOCK_TYPE_WRITE, LAYER_LOCK_TYPE_READ}, false, true,
         {LAYER_LOCK_TYPE_WRITE, LAYER_LOCK_TYPE_READ}, false},
        {"refused by readers only", {LAYER_LOCK_TYPE_READ, LAYER_LOCK_TYPE_READ}, false, true,
         {LAYER_LOCK_TYPE_READ}, true},
        {"failed", {}, true, false, {}, true},
    };
    for (const SetCase& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.szName);
        LogCapture objLog;
        // Fresh orphan plan per row, starting in UNKNOWN, which is why an unblocked row still
        // expects UNKNOWN.
        auto spPlan = CTestChangePlan::Create(nullptr);
        GiveCostAndProgress(*spPlan);
        auto spLockSet = std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_WRITE);
        for (LayerLockType eType : rCase.vecRefusedBy)
            spLockSet->AddBlockedByLock(eType);
        if (rCase.bFailed)
            spLockSet->HandleFailed();
        EXPECT_EQ(rCase.bAnswer, spPlan->UpdateStatus(spLockSet));
        EXPECT_EQ(rCase.setBlockedBy, spPlan->GetStatus().GetBlockedByLocks());
        EXPECT_EQ(rCase.setBlockedBy.empty() ? CHANGE_STATE_UNKNOWN : CHANGE_STATE_BLOCKED, spPlan->GetChangeState());
        EXPECT_EQ(rCase.bCostKept ? 10U : 0U, spPlan->GetStatus().GetCost().m_uBytesToDownload);
        if (rCase.bFailed)
        {
            EXPECT_TRUE(
                objLog.Has(Addressed("Failed to get a lock on layers in change plan " KR_ADDRESS_FORMAT, spPlan.get())));
        }
    }
    LogCapture objLog;
    // An empty set pointer is refused and logged.
    EXPECT_FALSE(m_spPlan->UpdateStatus(std::shared_ptr<CLibrarianLayerLockSet>()));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayerLockSet"));
}

TEST_F(ChangePlanTest, TheWarehouseClientIsMadeOnceWithTheRetryDelayOfTheDesign)
{
    // The class default and this plan's client settings both give a 3s retry delay.
    EXPECT_EQ(std::chrono::seconds(3), CCWClientSettings::DEFAULT_RETRY_DELAY);
    EXPECT_EQ(std::chrono::seconds(3), m_spPlan->GetCWClientSettings().tdRetryDelay);
    EXPECT_FALSE(m_spPlan->NeedsProxyCredentials());
    // GetCWClient hands back the same client on each call, aimed at the host and port the plan was
    // made with. A plan whose client has no proxy request needs no credentials.
    const auto spClient = m_spPlan->GetCWClient();
    ASSERT_NE(nullptr, spClient);
    EXPECT_EQ(spClient, m_spPlan->GetCWClient());
    EXPECT_EQ("http://127.0.0.1:1", spClient->GetServerURL().ToStdString());
    EXPECT_FALSE(spClient->GetRequestChunkAddresses());
}

// An operation that marks itself finished as soon as a queue runs it.
class FinishAtOnce : public CQuillmoorOperation
{
public:
    bool Perform() override
    {
        MarkFinished();
        return true;
    }
};

TEST_F(ChangePlanTest, DiskOperationsRunOnTheQueueThePlanMakes)
{
    LogCapture objLog;
    // A null operation is refused and logged.
    EXPECT_FALSE(m_spPlan->QueueDiskOperation(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL pOperation"));
    // WaitFor polls until the queue's thread marks the operation finished; only then does the test
    // call Release.
    auto* pOperation = new FinishAtOnce();
    ASSERT_TRUE(m_spPlan->QueueDiskOperation(pOperation));
    EXPECT_TRUE(WaitFor([pOperation] { return pOperation->GetStatus() == OPER_STATUS_FINISHED; }));
    pOperation->Release();
}

// Holds its queue's thread until let go.
class FinishWhenLetGo : public CQuillmoorOperation
{
public:
    // The flag is shared so the test can set it while Perform polls it on the queue's thread.
    explicit FinishWhenLetGo(const std::shared_ptr<std::atomic<bool>>& spLetGo) : m_spLetGo(spLetGo) {}
    bool Perform() override
    {
        // Blocks this queue's thread until the flag is set, so anything queued behind waits.
        WaitFor([this] { return m_spLetGo->load(); });
        MarkFinished();
        return true;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_spLetGo;
};

TEST_F(ChangePlanTest, UnorderedDiskOperationsTakeTurnsBetweenTheDiskQueueAndASecondOne)
{
    LogCapture objLog;
    EXPECT_FALSE(m_spPlan->QueueUnorderedDiskOperation(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL pOperation"));

    // pHolding blocks whichever queue runs it, pBeside finishes at once, and pBehind goes to the
    // ordered disk queue.
    const auto spLetGo = std::make_shared<std::atomic<bool>>(false);
    auto* pHolding = new FinishWhenLetGo(spLetGo);
    auto* pBeside = new FinishAtOnce();
    auto* pBehind = new FinishAtOnce();
    // Unordered operations alternate between queues, so pHolding and pBeside land on different
    // ones.
    EXPECT_TRUE(m_spPlan->QueueUnorderedDiskOperation(pHolding));
    EXPECT_TRUE(m_spPlan->QueueUnorderedDiskOperation(pBeside));
    EXPECT_TRUE(m_spPlan->QueueDiskOperation(pBehind));
    // The second runs while the first holds the disk queue, behind which the ordered one waits.
    EXPECT_TRUE(WaitFor([pBeside] { return pBeside->GetStatus() == OPER_STATUS_FINISHED; }));
    EXPECT_EQ(OPER_STATUS_PENDING, pBehind->GetStatus());
    *spLetGo = true;
    // Once released, pHolding finishes and the disk queue moves on to pBehind.
    EXPECT_TRUE(WaitFor([pBehind] { return pBehind->GetStatus() == OPER_STATUS_FINISHED; }));
    EXPECT_EQ(OPER_STATUS_FINISHED, pHolding->GetStatus());
    for (CQuillmoorOperation* pOperation : {static_cast<CQuillmoorOperation*>(pHolding),
                                            static_cast<CQuillmoorOperation*>(pBeside),
                                            static_cast<CQuillmoorOperation*>(pBehind)})
        pOperation->Release();
}

TEST_F(ChangePlanTest, AProxyAskingForCredentialsBlocksThePlanUntilNewOnesArrive)
{
    // With no proxy request from the client there is nothing to block on, and the state stays
    // UNKNOWN.
    EXPECT_TRUE(m_spPlan->UpdateProxyAuthStatus());
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, m_spPlan->GetChangeState());

    const auto spClient = m_spPlan->GetCWClient();
    // The client now reports a proxy asking for credentials. The status becomes
    // BLOCKED_BY_PROXY_AUTH with that host and realm, and no credentials are yet marked invalid.
    spClient->SetProxyAuthHostAndRealm("proxy.test", "the realm");
    EXPECT_TRUE(m_spPlan->UpdateProxyAuthStatus());
    const CChangePlanStatus& rStatus = m_spPlan->GetStatus();
    EXPECT_EQ(CHANGE_STATE_BLOCKED, rStatus.GetState());
    EXPECT_EQ(BLOCKED_BY_PROXY_AUTH, rStatus.GetBlockedReason());
    // The reason's string form is its number, not a name.
    EXPECT_EQ("5", CChangePlanStatus::ConvertBlockedReasonToString(rStatus.GetBlockedReason()).ToStdString());
    EXPECT_EQ("proxy.test", rStatus.GetProxyHost().ToStdString());
    EXPECT_EQ("the realm", rStatus.GetProxyRealm().ToStdString());
    EXPECT_EQ(CProxyCredentials(), rStatus.GetInvalidProxyCredentials());

    // Once credentials are supplied the plan needs none.
    EXPECT_TRUE(m_spPlan->SetProxyCredentials(CProxyCredentials("user", "secret")));
    EXPECT_FALSE(m_spPlan->NeedsProxyCredentials());

    // The proxy refuses them: they are shown back by user name, the password never sent.
    spClient->SetProxyAuthHostAndRealm("proxy.test", "the realm");
    EXPECT_TRUE(m_spPlan->UpdateProxyAuthStatus());
    EXPECT_EQ("user", rStatus.GetInvalidProxyCredentials().GetUsername().ToStdString());
    // ToJSON still writes a proxy_password key, holding empty text.
    CJSONObject objJSON;
    ASSERT_TRUE(rStatus.ToJSON(objJSON));
    const CJSONValue* pPassword = objJSON.Find("proxy_password");
    ASSERT_NE(nullptr, pPassword);
    EXPECT_EQ("", pPassword->AsString());

    // A plan in ERROR is not asked about its proxy.
    EXPECT_TRUE(m_spPlan->SetStatus(CHANGE_STATE_ERROR));
    EXPECT_TRUE(m_spPlan->UpdateProxyAuthStatus());
    // The proxy auth reason set above is cleared to NOT_BLOCKED.
    EXPECT_EQ(NOT_BLOCKED, rStatus.GetBlockedReason());
}

TEST_F(ChangePlanTest, TheMainLoopWaitsForCredentialsAndRunsThePlanWhenAPetitionBringsThem)
{
    // Driven through the fixture's main loop: Add files a release petition, Pass runs one loop,
    // and PlanFor finds the plan made for it.
    const CCWProductRef objRef = CCWProductRef::CreateRelease("Alpha", CQMVersion("1.0"));
    const std::int32_t nTest = Add(objRef);
    Pass();
    const auto spPlan = PlanFor(objRef);
    ASSERT_NE(nullptr, spPlan);
    // After the client reports a proxy request, the plan has run once in all, and the later pass
    // does not run it again while it lacks credentials.
    spPlan->GetCWClient()->SetProxyAuthHostAndRealm("proxy.test", "realm");
    Pass();
    Pass();
    EXPECT_EQ(1, spPlan->GetExecutions());
    EXPECT_EQ(BLOCKED_BY_PROXY_AUTH, StatusOf(nTest).GetBlockedReason());

    // A status petition for the same content joins that plan and hands over its credentials.
    std::int32_t nStatus = -1;
    ASSERT_TRUE(m_spLibrarian->PetitionStatusOfInstallCWProductRef(
        &nStatus, objRef, CCWConnectData("warehouse.test", 80, CProxyCredentials("user", "secret"))));
    // The pass after the credentials arrive runs the plan a second time.
    Pass();
    EXPECT_EQ(2, spPlan->GetExecutions());
    EXPECT_EQ(2U, spPlan->GetPetitions().size());

    // In ERROR the plan is neither run nor asked about its proxy.
    spPlan->GetCWClient()->SetProxyAuthHostAndRealm("proxy.test", "realm");
    spPlan->SetStatus(CHANGE_STATE_ERROR);
    Pass();
    // The execution count stays at 2, and the petition reads ERROR with no blocked reason,
    // although the client reports a proxy request again.
    EXPECT_EQ(2, spPlan->GetExecutions());
    EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nStatus).GetState());
    EXPECT_EQ(NOT_BLOCKED, StatusOf(nStatus).GetBlockedReason());
}

TEST_F(ChangePlanTest, ProductStepsRefuseWhatTheyCannotUse)
{
    LogCapture objLog;
    auto spOrphan = CTestChangePlan::Create(nullptr);
    // LoadLibrarianProduct needs the plan's librarian and logs its absence. SetCWProduct refuses a
    // null product and logs it.
    EXPECT_FALSE(spOrphan->LoadLibrarianProduct("Alpha"));
    EXPECT_TRUE(objLog.Has("m_pLibrarian is NULL"));
    EXPECT_FALSE(m_spPlan->SetCWProduct(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL spCWProduct"));
    EXPECT_EQ(5, m_spPlan->GetProductLoadFlags());
}

} // namespace
