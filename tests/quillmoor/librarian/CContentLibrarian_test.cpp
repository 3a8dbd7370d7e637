/*
 * Drives CContentLibrarian through LibrarianFixture: Add hands a petition in and returns its
 * token, Pass runs a main pass in which petitions join plans and plans execute, StatusOf asks a
 * petition's status by token, PlanFor looks up a plan, and m_spDeletions counts test petitions
 * destroyed. Tokens are taken from the boot clock; ScriptedBootClock replaces its readings and
 * SteppingClock replaces elapsed time while each object lives. The tests pin token order and
 * wrap-round, the ownership of petitions on every path (refused, forgotten, handed back, librarian
 * destroyed), quitting, plan replacement and idle removal, in-process requests and the designed
 * defaults.
 */
#include "quillmoor/librarian/CContentLibrarian.h"
#include "krcommon/AddressForLog.h"

#include "LibrarianFixture.h"

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "krcommon/platform/Disk.h"
#include "support/LogCapture.h"
#include "support/ScriptedBootClock.h"
#include "support/SteppingClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Options = CTestChangePetition::Options;

// Two keys, so petitions for one never join the plan of the other.
const CCWProductRef KEY_A = CCWProductRef::CreateProduct("Alpha");
const CCWProductRef KEY_B = CCWProductRef::CreateProduct("Beta");

// Expected log lines are built with the same format string and AddressForLog the librarian uses,
// so object addresses print identically; the overloads cover value with object, object alone, and
// value alone.
std::string Text(const char* szFormat, int nValue, const void* pObject)
{
    return CKRString::FormatString(szFormat, nValue, AddressForLog(pObject)).ToStdString();
}

std::string Text(const char* szFormat, const void* pObject)
{
    return CKRString::FormatString(szFormat, AddressForLog(pObject)).ToStdString();
}

std::string Text(const char* szFormat, int nValue)
{
    return CKRString::FormatString(szFormat, nValue).ToStdString();
}

using CContentLibrarianTest = LibrarianFixture;

TEST_F(CContentLibrarianTest, TokensRiseAndAreNeverReusedAfterDeletion)
{
    LogCapture objLog;
    CChangePetition* pFirst = nullptr;
    // The petition's address is needed to rebuild the logged line, which names the petition by
    // token and address.
    const std::int32_t nFirst = Add(KEY_A, {}, &pFirst);
    ASSERT_GE(nFirst, 0);
    EXPECT_TRUE(objLog.Has(Text("Petition (%d) " KR_ADDRESS_FORMAT " added", nFirst, pFirst)));
    const std::int32_t nSecond = Add(KEY_A);
    EXPECT_LT(nFirst, nSecond);

    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nFirst));
    Pass();
    // A forgotten petition is removed on the next pass and reported with the same "timed out" line
    // a real time-out uses.
    EXPECT_TRUE(objLog.Has(Text("Petition (%d) " KR_ADDRESS_FORMAT " timed out", nFirst, pFirst)));
    EXPECT_EQ(1, *m_spDeletions);
    // The third token still rises past the second although the first was deleted, so tokens are
    // not reused.
    EXPECT_LT(nSecond, Add(KEY_A));
}

TEST_F(CContentLibrarianTest, StatusBeforeJoiningIsUnknownAndUnknownTokensAnswerWithoutHarm)
{
    const std::int32_t nToken = Add(KEY_A);
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());

    // Values none of which is expected to be a live token, the extremes of int32 included; each
    // must be answered without failing the call.
    for (const std::int32_t nUnknown : {1, 99, -1, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(nUnknown);
        LogCapture objLog;
        CChangePlanStatus objStatus;
        // Preset to 42 so that the reset to -1 by the unknown-token path can be seen.
        objStatus.SetBlockingLibrarianPID(42);
        EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nUnknown, &objStatus));
        EXPECT_EQ(CHANGE_STATE_ERROR, objStatus.GetState());
        EXPECT_EQ(NOT_BLOCKED, objStatus.GetBlockedReason());
        EXPECT_EQ(-1, objStatus.GetBlockingLibrarianPID());
        EXPECT_TRUE(objLog.Has(Text("No petition with token %d.  Must have timed out.  Returning error.", nUnknown)));

        EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nUnknown));
        EXPECT_TRUE(objLog.Has(
            Text("No petition with token %d.  Must have timed out.  No need to do anything.", nUnknown)));
    }
    // The open petition is untouched.
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());
    // Forgetting unknown tokens deletes nothing.
    EXPECT_EQ(0, *m_spDeletions);
}

// Every petition slot, called with the token pointer given, and the failed call it reports.
struct Slot
{
    const char* szName;
    // Receives the token out-pointer, so the same slot can be called with nullptr to force failure
    // or with a preset value to see whether it is written.
    std::function<bool(CContentLibrarian&, std::int32_t*)> fnCall;
    // The constructor text the librarian quotes when AddPetition fails inside that slot; the
    // local-archives slot shows "" as the first argument.
    const char* szPetition;
};
const std::vector<Slot> SLOTS = {
    {"status of install",
     [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionStatusOfInstallCWProductRef(p, KEY_A, {}); },
     "CChangePetition_StatusOfInstallCWProductRef(rProductRef, rCWConnectData)"},
    {"authorize install",
     [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionAuthorizeInstallCWProductRef(p, KEY_A, {}, true); },
     "CChangePetition_AuthorizeInstallCWProductRef(rProductRef, rCWConnectData, bForceUpdate)"},
    {"status of repair",
     [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionStatusOfRepairProduct(p, "Alpha", {}); },
     "CChangePetition_StatusOfRepairProduct(rStrProduct, rCWConnectData)"},
    {"authorize repair",
     [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionAuthorizeRepairProduct(p, "Alpha", {}); },
     "CChangePetition_AuthorizeRepairProduct(rStrProduct, rCWConnectData)"},
    {"play", [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionPlayCWProductRef(p, KEY_A, {}); },
     "CChangePetition_PlayCWProductRef(rProductRef, rCWConnectData)"},
    {"add save", [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionAddSavePlayable(p, {}); },
     "CChangePetition_AddSavePlayable(rSavePlayableDesc)"},
    {"local archives",
     [](CContentLibrarian& r, std::int32_t* p) { return r.PetitionAuthorizeInstallLocalArchives(p, "/tmp", true); },
     "CChangePetition_InstallLocalArchives(\"\", rStrArchivesDir, bForceWipeContent)"},
};

TEST_F(CContentLibrarianTest, NullPointersAreRefusedAndTheRefusedPetitionIsDeleted)
{
    LogCapture objLog;
    EXPECT_FALSE(
        m_spLibrarian->AddPetition(nullptr, new CTestChangePetition(KEY_A, Options().CountDeletionsIn(m_spDeletions))));
    EXPECT_TRUE(objLog.Has("Handed in NULL pnPetitionToken"));
    EXPECT_EQ(1, *m_spDeletions);
    std::int32_t nToken = -1;
    EXPECT_FALSE(m_spLibrarian->AddPetition(&nToken, nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL pPetition"));
    EXPECT_FALSE(m_spLibrarian->RequestPetitionStatus(0, nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL pStatus"));
    // A null petition reported as timed out is refused like the other null arguments.
    EXPECT_FALSE(m_spLibrarian->OnPetitionTimedOut(nullptr));

    for (const Slot& rSlot : SLOTS)
    {
        SCOPED_TRACE(rSlot.szName);
        // Each slot passes the null token pointer to AddPetition, so each is expected to fail and
        // log that call with its own petition text.
        EXPECT_FALSE(rSlot.fnCall(*m_spLibrarian, nullptr));
        EXPECT_TRUE(objLog.Has(std::string("Call AddPetition(pnPetitionToken, new ") + rSlot.szPetition + ") failed"))
            << objLog.Dump();
    }
    // The listen thread goes on: the next petition gets a token and is open.
    nToken = Add(KEY_A);
    EXPECT_GE(nToken, 0);
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());
}


TEST_F(CContentLibrarianTest, QuitIsAgreedOnlyWithNoOpenPetitionAndThenNoSlotTakesAPetition)
{
    std::int32_t nToken = Add(KEY_A);
    // Preset to true so that the refusal, false, is visible.
    bool bWillQuit = true;
    EXPECT_TRUE(m_spLibrarian->RequestQuit(&bWillQuit));
    EXPECT_FALSE(bWillQuit);
    EXPECT_FALSE(m_spLibrarian->IsQuitting());

    // A forgotten petition leaves the table at once.
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nToken));
    EXPECT_TRUE(m_spLibrarian->RequestQuit(&bWillQuit));
    EXPECT_TRUE(bWillQuit);
    // A null answer pointer is accepted; the quit is still recorded.
    EXPECT_TRUE(m_spLibrarian->RequestQuit(nullptr));
    EXPECT_TRUE(m_spLibrarian->IsQuitting());

    for (const Slot& rSlot : SLOTS)
    {
        SCOPED_TRACE(rSlot.szName);
        // Preset so that a slot refusing during quit is seen to leave the token untouched.
        nToken = -7;
        EXPECT_FALSE(rSlot.fnCall(*m_spLibrarian, &nToken));
        EXPECT_EQ(-7, nToken);
    }
    // Status, forget and quit are answered as before, and the agreement stays.
    EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(5).GetState());
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(5));
    EXPECT_TRUE(m_spLibrarian->RequestQuit(&bWillQuit));
    EXPECT_TRUE(bWillQuit);
    Pass();
    // The pass deletes the forgotten petition, and only it.
    EXPECT_EQ(1, *m_spDeletions);
}

TEST_F(CContentLibrarianTest, EverySlotTakesAPetitionWhileNotQuitting)
{
    std::int32_t nLast = -1;
    for (const Slot& rSlot : SLOTS)
    {
        SCOPED_TRACE(rSlot.szName);
        std::int32_t nToken = -1;
        EXPECT_TRUE(rSlot.fnCall(*m_spLibrarian, &nToken));
        // Tokens rise across slots of different kinds as well as within one.
        EXPECT_LT(nLast, nToken);
        nLast = nToken;
        EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());
    }
}

// One petition added while the boot clock reads these milliseconds, one reading after another,
// and the token it must get.
struct TokenStep
{
    const char* szName;
    // Readings the scripted clock returns in turn; the librarian must take every one before it
    // hands out the token.
    std::vector<std::int64_t> vecReadings;
    std::int32_t nToken;
};

// From the table below, a reading of TOKEN_WRAP - 1 gives INT32_MAX and TOKEN_WRAP + 7 gives 7, so
// a token is the reading reduced modulo this value.
constexpr std::int64_t TOKEN_WRAP = CContentLibrarian::PETITION_TOKEN_MODULUS;

TEST_F(CContentLibrarianTest, TokensFollowTheBootClockWaitForItAndWrapRoundToZero)
{
    // Steps run in order on one librarian, so each depends on the token before it. After 5000, a
    // reading of 5000 is not later, so the clock is read again until 5001. After INT32_MAX, the
    // repeated reading TOKEN_WRAP - 1 is skipped and TOKEN_WRAP gives 0.
    const std::vector<TokenStep> vecSteps = {
        {"the first token is the clock", {5000}, 5000},
        {"a second petition in the same millisecond waits for the next", {5000, 5000, 5001}, 5001},
        {"a clock that moved on is followed", {9000}, 9000},
        {"the last non-negative value", {TOKEN_WRAP - 1}, INT32_MAX},
        {"then round to zero", {TOKEN_WRAP - 1, TOKEN_WRAP}, 0},
        {"and on from there", {TOKEN_WRAP + 7}, 7},
    };
    // Replaces the boot clock's readings for the whole table.
    ScriptedBootClock objClock;
    for (const TokenStep& rStep : vecSteps)
    {
        SCOPED_TRACE(rStep.szName);
        // A reading more than lined up fails, and the petition with it.
        objClock.LineUp(rStep.vecReadings);
        const std::int32_t nToken = Add(KEY_A);
        EXPECT_EQ(rStep.nToken, nToken);
        // Every reading was taken: the token was handed out only once the clock had reached it.
        EXPECT_EQ(0U, objClock.ReadingsLeft());
        EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());
    }
}

TEST_F(CContentLibrarianTest, TokensOfTheSystemsBootClockRiseAndAreNeverAheadOfIt)
{
    // Distances are taken round the wrap, so a wrap during the test changes nothing.
    const auto Ahead = [](std::int64_t nFrom, std::int64_t nTo)
    { return (nTo - nFrom % TOKEN_WRAP + TOKEN_WRAP) % TOKEN_WRAP; };
    // Read once before the loop, so every token is measured from the same start and the bound
    // nAfter - nBefore grows with each round.
    std::int64_t nBefore = 0;
    ASSERT_EQ(0, GetDisk().ReadBootClock(&nBefore));
    std::int32_t nLast = -1;
    for (int i = 0; i < 20; ++i)
    {
        const std::int32_t nToken = Add(KEY_A);
        std::int64_t nAfter = 0;
        ASSERT_EQ(0, GetDisk().ReadBootClock(&nAfter));
        ASSERT_GE(nToken, 0);
        // Taken from the clock between the two readings, and after the token before it.
        EXPECT_LE(Ahead(nBefore, nToken), nAfter - nBefore) << i;
        if (nLast >= 0)
            EXPECT_GE(Ahead(nLast, nToken), 1) << i;
        nLast = nToken;
    }
}

TEST_F(CContentLibrarianTest, APetitionIsRefusedWhenTheBootClockCannotBeRead)
{
    {
        // Nothing lined up: the clock cannot be read.
        ScriptedBootClock objClock;
        LogCapture objLog;
        std::int32_t nToken = -7;
        // With nothing lined up, reading the clock fails, so the petition is refused and still
        // deleted.
        EXPECT_FALSE(m_spLibrarian->AddPetition(
            &nToken, new CTestChangePetition(KEY_A, Options().CountDeletionsIn(m_spDeletions))));
        EXPECT_EQ(-7, nToken);
        EXPECT_TRUE(objLog.Has("Call TakePetitionToken(&nToken) failed")) << objLog.Dump();
        EXPECT_EQ(1, *m_spDeletions);
    }

    // The system's clock again.
    EXPECT_GE(Add(KEY_A), 0);
}

TEST_F(CContentLibrarianTest, PetitionsJoinThePlanOfTheirKindAndKey)
{
    const std::int32_t nFirst = Add(KEY_A);
    const std::int32_t nSecond = Add(KEY_A);
    Add(KEY_B);
    // Same key, another plan kind: it must get a plan of its own.
    Add(KEY_A, Options().PlanType(2));
    Pass();

    const std::shared_ptr<CTestChangePlan> spPlanA = PlanFor(KEY_A);
    ASSERT_NE(nullptr, spPlanA);
    EXPECT_EQ(2U, spPlanA->GetPetitions().size());
    ASSERT_NE(nullptr, PlanFor(KEY_B));
    ASSERT_NE(nullptr, PlanFor(KEY_A, 2));
    EXPECT_NE(spPlanA, PlanFor(KEY_A, 2));
    // Kinds with no petition must have no plans.
    for (int nType : {1, 3, 4})
        EXPECT_TRUE(m_spLibrarian->GetChangePlans(nType).empty());
    // One pass, one execution: the plan runs in the pass that made it.
    EXPECT_EQ(1, spPlanA->GetExecutions());

    // Each pass's status reaches every petition of the plan.
    spPlanA->SetStep([](CTestChangePlan& rPlan) { return rPlan.UpdateChangeState(CHANGE_STATE_READY_TO_START); });
    Pass();
    EXPECT_EQ(CHANGE_STATE_READY_TO_START, StatusOf(nFirst).GetState());
    EXPECT_EQ(CHANGE_STATE_READY_TO_START, StatusOf(nSecond).GetState());
}

TEST_F(CContentLibrarianTest, AFinishedPlanIsJoinedAndAnswersAtOnce)
{
    Add(KEY_A);
    Pass();
    const std::shared_ptr<CTestChangePlan> spPlan = PlanFor(KEY_A);
    ASSERT_NE(nullptr, spPlan);
    spPlan->SetStep([](CTestChangePlan& rPlan) { return rPlan.UpdateChangeState(CHANGE_STATE_FINISHED); });
    Pass();

    // The joining petition holds the plan's status before the plan runs again.
    std::vector<ChangeState> vecSeen;
    // Records, during execution, the status each joined petition already holds.
    spPlan->SetStep([&vecSeen](CTestChangePlan& rPlan) {
        for (IPlanPetition* pPetition : rPlan.GetPetitions())
        {
            CChangePlanStatus objStatus;
            static_cast<CChangePetition*>(pPetition)->GetStatus(objStatus);
            vecSeen.push_back(objStatus.GetState());
        }
        return true;
    });
    const std::int32_t nLate = Add(KEY_A);
    // A single update both joins the late petition and runs the plan.
    EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
    EXPECT_EQ(spPlan, PlanFor(KEY_A));
    // Two entries, the original petition and the late one, both already FINISHED when the plan
    // runs, so the late petition got the plan's status on joining.
    EXPECT_EQ((std::vector<ChangeState> {CHANGE_STATE_FINISHED, CHANGE_STATE_FINISHED}), vecSeen);
    EXPECT_EQ(CHANGE_STATE_FINISHED, StatusOf(nLate).GetState());
}

TEST_F(CContentLibrarianTest, APlanInErrorIsLeftAloneUntilANewPetitionReplacesIt)
{
    LogCapture objLog;
    const std::int32_t nOld = Add(KEY_A);
    Pass();
    const std::shared_ptr<CTestChangePlan> spOld = PlanFor(KEY_A);
    ASSERT_NE(nullptr, spOld);
    // Returning false makes Execute fail, which is logged and puts the petitions into ERROR.
    spOld->SetStep([](CTestChangePlan&) { return false; });
    Pass();
    EXPECT_TRUE(objLog.Has("Call pChangePlan->Execute() failed"));
    EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nOld).GetState());
    Pass();
    // Three passes but two executions: the third pass left the plan in ERROR unexecuted.
    EXPECT_EQ(2, spOld->GetExecutions());
    EXPECT_EQ(0, *m_spDeletions);

    const std::int32_t nNew = Add(KEY_A);
    Pass();
    const std::shared_ptr<CTestChangePlan> spNew = PlanFor(KEY_A);
    ASSERT_NE(nullptr, spNew);
    EXPECT_NE(spOld, spNew);
    // The old plan is emptied and its petition deleted, leaving exactly one deletion.
    EXPECT_TRUE(spOld->GetPetitions().empty());
    EXPECT_EQ(1, *m_spDeletions);
    // The old token now names no petition, so it answers ERROR through the unknown-token path.
    EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nOld).GetState());
    EXPECT_TRUE(objLog.Has(Text("No petition with token %d.  Must have timed out.  Returning error.", nOld)));
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nNew).GetState());
}

TEST_F(CContentLibrarianTest, APetitionThatCannotJoinIsDeletedAndAnswersWithError)
{
    struct Case
    {
        const char* szName;
        CTestChangePetition::Options objOptions;
        const char* szReported;
    };
    const Case arrCases[] = {
        {"refuses to join", Options().RefuseJoin(), "Call pPetition->UpdateChangePlan(spChangePlan) failed"},
        {"no plan made", Options().MakePlan([](CContentLibrarian*) { return nullptr; }),
         "Creation of spNewChangePlan failed"},
        {"unknown kind", Options().PlanType(5), "Unknown change plan type 5"},
    };
    for (const Case& rCase : arrCases)
    {
        SCOPED_TRACE(rCase.szName);
        LogCapture objLog;
        // Taken per case so that each case is checked for exactly one deletion of its own.
        const int nDeletions = *m_spDeletions;
        // Each its own key: a plan made for a petition that then fails to join stays.
        const std::int32_t nToken = Add(CCWProductRef::CreateProduct(rCase.szName), rCase.objOptions);
        Pass();
        EXPECT_TRUE(objLog.Has(rCase.szReported));
        EXPECT_TRUE(objLog.Has("Call ProcessNewPetition(pPetition) failed"));
        EXPECT_EQ(nDeletions + 1, *m_spDeletions);
        EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nToken).GetState());
    }
}

TEST_F(CContentLibrarianTest, APetitionNotPolledForMoreThanTheTimeOutIsHandedBack)
{
    SteppingClock objClock;
    LogCapture objLog;
    const std::int32_t nSilent = Add(KEY_A);
    const std::int32_t nPolled = Add(KEY_A);
    Pass();
    // nPolled is asked for its status every simulated second; nSilent never is.
    for (int nSecond = 1; nSecond <= 10; ++nSecond)
    {
        objClock.Advance(1s);
        StatusOf(nPolled);
        Pass();
    }
    // Ten seconds is not more than the time-out.
    EXPECT_EQ(0, *m_spDeletions);
    objClock.Advance(1s);
    StatusOf(nPolled);
    Pass();
    EXPECT_EQ(1, *m_spDeletions);
    EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nSilent).GetState());
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nPolled).GetState());
    // The plan keeps only the polled petition.
    EXPECT_EQ(1U, PlanFor(KEY_A)->GetPetitions().size());
}

TEST_F(CContentLibrarianTest, AnIdlePlanIsRemovedOnlyWithAPositiveIdleTimeOut)
{
    SteppingClock objClock;
    LogCapture objLog;
    // One second of idleness, so the 2 s step below is more than the time-out.
    m_spLibrarian->SetChangePlanTimeOut(std::chrono::seconds(1));
    // KEY_A's petition is forgotten at once, so its plan is left idle, while KEY_B's plan keeps a
    // petition.
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(Add(KEY_A)));
    Add(KEY_B);
    Pass();
    ASSERT_NE(nullptr, PlanFor(KEY_A));
    // Built while the plan still exists, since its address is part of both log lines.
    const std::string strTimedOut = Text("Change plan " KR_ADDRESS_FORMAT " timed out", PlanFor(KEY_A).get());
    const std::string strRemoving = Text("Removing change plan " KR_ADDRESS_FORMAT, PlanFor(KEY_A).get());
    objClock.Advance(2s);
    StatusOf(1);
    Pass();
    EXPECT_TRUE(objLog.Has(strTimedOut));
    EXPECT_TRUE(objLog.Has(strRemoving));
    EXPECT_EQ(nullptr, PlanFor(KEY_A));
    EXPECT_NE(nullptr, PlanFor(KEY_B));

    // With the idle time-out at zero, KEY_B's plan is kept even after 100 s.
    m_spLibrarian->SetChangePlanTimeOut(std::chrono::seconds(0));
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(1));
    objClock.Advance(100s);
    Pass();
    EXPECT_NE(nullptr, PlanFor(KEY_B));
}

TEST_F(CContentLibrarianTest, AForgetAfterTheHandBackOnlyLeavesTheTable)
{
    SteppingClock objClock;
    const std::int32_t nToken = Add(KEY_A);
    Pass();
    // 11 s is past the petition time-out.
    objClock.Advance(11s);
    EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
    // Given back, not yet deleted: still answered from its status, then forgotten.
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nToken));
    Pass();
    // Two passes, yet one deletion: the forget after the hand-back deletes the petition only once.
    Pass();
    EXPECT_EQ(1, *m_spDeletions);
}

TEST_F(CContentLibrarianTest, APetitionForgottenBeforeItJoinedLeavesItsPlanOnce)
{
    const std::int32_t nToken = Add(KEY_A);
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nToken));
    // The pass still makes a plan for the key; the forgotten petition leaves it and is deleted
    // once.
    Pass();
    EXPECT_EQ(1, *m_spDeletions);
    ASSERT_NE(nullptr, PlanFor(KEY_A));
    EXPECT_TRUE(PlanFor(KEY_A)->GetPetitions().empty());
    // A second pass must not delete it again.
    Pass();
    EXPECT_EQ(1, *m_spDeletions);
}

TEST_F(CContentLibrarianTest, TheLibrarianDeletesEveryPetitionStillHeldOnce)
{
    Add(KEY_A);
    // Four petitions: one open and one forgotten before an update, and the same after it;
    // destroying the librarian must delete each exactly once.
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(Add(KEY_A)));
    Add(KEY_B);
    EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(Add(KEY_B)));
    m_spLibrarian.reset();
    EXPECT_EQ(4, *m_spDeletions);
}

TEST_F(CContentLibrarianTest, PetitionsHandedBackButNotYetTakenBackAreDeletedOnceWithTheLibrarian)
{
    SteppingClock objClock;
    const std::int32_t nForgotten = Add(KEY_A);
    Add(KEY_A);
    Pass();
    objClock.Advance(11s);
    // Both go back on the main loop; the listen thread forgets one before it takes them back.
    EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nForgotten));
    EXPECT_EQ(0, *m_spDeletions);
    m_spLibrarian.reset();
    // Destroying the librarian deletes both once, the forgotten one included.
    EXPECT_EQ(2, *m_spDeletions);
}

TEST_F(CContentLibrarianTest, AnEmptyMainPassStillLastsItsMinimum)
{
    const auto timeStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
    // Even a pass with nothing to do lasts at least 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - timeStart, 100ms);
}

TEST_F(CContentLibrarianTest, AFatalErrorIsLoggedAndLatched)
{
    LogCapture objLog;
    EXPECT_FALSE(m_spLibrarian->HasFatalError());
    EXPECT_TRUE(m_spLibrarian->ReportFatalError("cannot write"));
    EXPECT_TRUE(objLog.Has("Fatal librarian error reported: cannot write"));
    EXPECT_TRUE(m_spLibrarian->HasFatalError());
    Pass();
    // The flag survives a pass; nothing clears it.
    EXPECT_TRUE(m_spLibrarian->HasFatalError());
}

TEST_F(CContentLibrarianTest, MakeRequestRunsARequestInProcess)
{
    const auto spRequest = CLibrarianReq_StatusOfInstallCWProductRef::Create(KEY_A, CCWConnectData());
    ASSERT_NE(nullptr, spRequest);
    // Run in process, the request adds a petition and carries its token back.
    EXPECT_TRUE(m_spLibrarian->MakeRequest(spRequest));
    const std::int32_t nToken = spRequest->GetPetitionToken();
    EXPECT_GE(nToken, 0);
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, StatusOf(nToken).GetState());

    EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nToken));
    EXPECT_TRUE(m_spLibrarian->RequestQuit(nullptr));
    const std::string strError =
        "Failed to request authorization of installing " + KEY_A.ToString().ToStdString() + ".";
    CKRString strGot;
    // After quit the slot refuses, and the request's error text is returned through strGot while
    // the call itself succeeds.
    EXPECT_TRUE(m_spLibrarian->MakeRequest(spRequest, &strGot));
    EXPECT_EQ(strError, strGot.ToStdString());

    LogCapture objLog;
    // Without an error out-parameter the same refusal makes the call fail and is logged instead.
    EXPECT_FALSE(m_spLibrarian->MakeRequest(spRequest));
    EXPECT_TRUE(objLog.Has("Received error response: " + strError));
    EXPECT_FALSE(m_spLibrarian->MakeRequest(nullptr));
}

TEST(ContentLibrarian, IsMadeWithTheDesignedDefaults)
{
    const auto spLibrarian = CContentLibrarian::Create(CContentLocator("/content"));
    ASSERT_NE(nullptr, spLibrarian);
    // Petition time-out 10 s, as the hand-back tests assume with their 10 s and 11 s steps; plan
    // idle time-out 1 s.
    EXPECT_EQ(std::chrono::seconds(10), spLibrarian->GetPetitionTimeOut());
    EXPECT_EQ(std::chrono::seconds(1), spLibrarian->GetChangePlanTimeOut());
    EXPECT_TRUE(spLibrarian->GetUseNetworkStack());
    EXPECT_FALSE(spLibrarian->GetRequestChunkAddresses());
    EXPECT_FALSE(spLibrarian->IsQuitting());
    EXPECT_FALSE(spLibrarian->HasFatalError());
}

} // namespace
