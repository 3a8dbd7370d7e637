// The play plan through an in-process librarian: play petitions added as a client adds them, the
// main loop stepped pass by pass, and each petition's status read back; content is installed by
// install petitions against the test warehouse and the nginx chunk server.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_PlayCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CCWConnectData.h"

#include "InstallBench.h"
#include "support/SteppingClock.h"

namespace {

namespace fs = std::filesystem;
using Plan = CLibrarianChangePlan_PlayCWProductRef;

class PlayPlan : public InstallBench
{
protected:
    void SetUp() override
    {
        InstallBench::SetUp();
        // The librarian program keeps idle plans: only the petitions decide what a plan holds.
        m_spLibrarian->SetChangePlanTimeOut(std::chrono::seconds(0));
    }

    CCWConnectData Connect() const { return CCWConnectData("127.0.0.1", m_warehouse.Port(), CProxyCredentials()); }

    std::int32_t Play(const CCWProductRef& rRef)
    {
        std::int32_t nToken = -1;
        EXPECT_TRUE(m_spLibrarian->PetitionPlayCWProductRef(&nToken, rRef, Connect()));
        return nToken;
    }
    void Forget(std::int32_t nToken) { EXPECT_TRUE(m_spLibrarian->RequestPetitionForget(nToken)); }

    // One pass of the main loop and one of the gateway.
    void Step()
    {
        EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
        EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
    }
    CChangePlanStatus StatusOf(std::int32_t nToken)
    {
        CChangePlanStatus objStatus;
        EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nToken, &objStatus));
        return objStatus;
    }
    // Steps until the petition's plan is in that state or in ERROR; the state it ended in.
    ChangeState StepUntil(std::int32_t nToken, ChangeState eState)
    {
        WaitFor(
            [&]
            {
                Step();
                const ChangeState eNow = StatusOf(nToken).GetState();
                return eNow == eState || eNow == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        return StatusOf(nToken).GetState();
    }
    // The content installed by an authorized install petition, which then leaves.
    void Install(const CCWProductRef& rRef = Pointer())
    {
        std::int32_t nToken = -1;
        ASSERT_TRUE(m_spLibrarian->PetitionAuthorizeInstallCWProductRef(&nToken, rRef, Connect(), false));
        ASSERT_EQ(CHANGE_STATE_FINISHED, StepUntil(nToken, CHANGE_STATE_FINISHED)) << m_log.Dump();
        Forget(nToken);
        Step();
    }

    const CContentLibrarian::PlanMap& PlayPlans() const
    {
        return m_spLibrarian->GetChangePlans(CHANGE_PLAN_TYPE_PLAY);
    }
    std::shared_ptr<Plan> PlanFor(const CCWProductRef& rRef) const
    {
        const auto it = PlayPlans().find(rRef);
        return it == PlayPlans().end() ? nullptr : std::dynamic_pointer_cast<Plan>(it->second);
    }

    // Whether PLAY locks are held on the installed release's layers, seen through a revokable
    // set, which play does not refuse and which changes nothing. The set is let go at once.
    bool IsPlayed()
    {
        std::shared_ptr<CLibrarianProduct> spProduct;
        EXPECT_TRUE(m_spLibrarian->LoadProduct(spProduct, PRODUCT, CProduct::LOAD_CONTINUE_ON_ERROR));
        if (!spProduct)
            return false;
        auto spInstalled = spProduct->GetInstalledProduct(HashRef());
        EXPECT_NE(nullptr, spInstalled);
        if (!spInstalled)
            return false;
        auto spSet = spProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, spInstalled);
        EXPECT_TRUE(spSet && spSet->IsLocked());
        return spSet && spSet->IsAnyLayerBeingPlayed();
    }

    static CCWProductRef HashRef(const std::string& strVersion = "1.0")
    {
        return CCWProductRef::CreatePlayableHash(PRODUCT, K(ContentMaker::PlayableHash(PRODUCT, strVersion)));
    }
    int WarehouseRequests() const { return static_cast<int>(m_warehouse.Requests().size()); }

    static void ExpectPlayable(const CChangePlanStatus& rStatus)
    {
        EXPECT_EQ(CHANGE_STATE_IN_PROGRESS, rStatus.GetState());
        EXPECT_EQ(NOT_BLOCKED, rStatus.GetBlockedReason());
        EXPECT_TRUE(rStatus.GetBlockedByLocks().empty());
    }

    MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    MadeLayer m_art = ContentMaker::GenerateLayer("art", 2, 1, 2, 2000);
};

TEST_F(PlayPlan, InstalledContentIsHeldForPlayWhileAPetitionFollowsIt)
{
    Publish("1.0", {m_base, m_art});
    Install();
    const int nRequests = WarehouseRequests();
    EXPECT_FALSE(IsPlayed());

    const std::int32_t nFirst = Play(HashRef());
    Step();
    ExpectPlayable(StatusOf(nFirst));
    EXPECT_EQ(nRequests, WarehouseRequests());
    EXPECT_TRUE(IsPlayed());

    // A second petition joins the same plan and its one set of locks.
    const std::shared_ptr<Plan> spPlan = PlanFor(HashRef());
    ASSERT_NE(nullptr, spPlan);
    const std::int32_t nSecond = Play(HashRef());
    Step();
    ExpectPlayable(StatusOf(nSecond));
    EXPECT_EQ(1u, PlayPlans().size());
    EXPECT_EQ(spPlan, PlanFor(HashRef()));
    Forget(nFirst);
    Step();
    EXPECT_TRUE(IsPlayed());

    // The last petition leaves: the locks go back, and the plan stays for the next one.
    Forget(nSecond);
    Step();
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, spPlan->GetChangeState());
    EXPECT_FALSE(IsPlayed());
    const std::int32_t nAgain = Play(HashRef());
    Step();
    ExpectPlayable(StatusOf(nAgain));
    EXPECT_EQ(spPlan, PlanFor(HashRef()));
    EXPECT_TRUE(IsPlayed());

    // Once it has left too, an update of those layers is not held up by play.
    Forget(nAgain);
    Step();
    MadeLayer base2 = ContentMaker::GenerateLayer("base", 3, 1, 2, 3000);
    Publish("2.0", {base2, m_art});
    Install(CCWProductRef::CreateRelease(PRODUCT, CQMVersion(CKRString("2.0"))));
    ExpectLayerFiles(LayerDir(base2), base2);
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, spPlan->GetChangeState());
}

TEST_F(PlayPlan, APetitionThatTimesOutGivesTheLocksBackToo)
{
    Publish("1.0", {m_base, m_art});
    Install();
    SteppingClock objClock;
    const std::int32_t nToken = Play(HashRef());
    Step();
    ExpectPlayable(StatusOf(nToken));
    objClock.Advance(m_spLibrarian->GetPetitionTimeOut() + std::chrono::seconds(1));
    Step();
    Step();
    EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nToken).GetState());
    ASSERT_NE(nullptr, PlanFor(HashRef()));
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, PlanFor(HashRef())->GetChangeState());
    EXPECT_FALSE(IsPlayed());
}

TEST_F(PlayPlan, MissingContentIsReportedUntilAnotherPlanInstallsIt)
{
    Publish("1.0", {m_base, m_art});
    const std::int32_t nToken = Play(Pointer());
    ASSERT_EQ(CHANGE_STATE_BLOCKED, StepUntil(nToken, CHANGE_STATE_BLOCKED)) << m_log.Dump();
    EXPECT_EQ(BLOCKED_BY_MISSING_CONTENT, StatusOf(nToken).GetBlockedReason());
    // The pointer was resolved at the warehouse and named the product loaded.
    EXPECT_EQ(1, m_warehouse.CountRequests(PointerTarget()));
    const std::shared_ptr<Plan> spPlan = PlanFor(Pointer());
    ASSERT_NE(nullptr, spPlan);
    ASSERT_NE(nullptr, spPlan->GetLibrarianProduct());
    EXPECT_EQ(PRODUCT, spPlan->GetLibrarianProduct()->GetName().ToStdString());
    for (int nPass = 0; nPass < 3; ++nPass)
    {
        Step();
        EXPECT_EQ(BLOCKED_BY_MISSING_CONTENT, StatusOf(nToken).GetBlockedReason());
    }
    EXPECT_EQ(0, ChunkFetches());

    Install();
    ExpectPlayable(StatusOf(nToken));
    EXPECT_TRUE(IsPlayed());

    // Content that goes missing while held gives its locks back, and is played again once it returns.
    auto spInstalled = spPlan->GetLibrarianProduct()->GetProduct();
    auto spRelease = spInstalled->GetReleases().at(0);
    ASSERT_TRUE(spInstalled->RemoveRelease(spRelease));
    Step();
    EXPECT_EQ(BLOCKED_BY_MISSING_CONTENT, StatusOf(nToken).GetBlockedReason());
    ASSERT_TRUE(spInstalled->AddRelease(spRelease));
    EXPECT_FALSE(IsPlayed());
    Step();
    ExpectPlayable(StatusOf(nToken));
}

TEST_F(PlayPlan, ReferencesThatNameNoUsableProductAreRefused)
{
    const CCWProductRef aRefs[] = {
        CCWProductRef(),
        CCWProductRef::CreateProduct(".."),
        CCWProductRef::CreateProduct("a/b"),
        CCWProductRef::CreatePlayableHash("", K(std::string(64, 'a'))),
    };
    for (const CCWProductRef& rRef : aRefs)
    {
        SCOPED_TRACE(rRef.ToString().c_str());
        const std::int32_t nToken = Play(rRef);
        Step();
        EXPECT_EQ(CHANGE_STATE_ERROR, StatusOf(nToken).GetState());
        EXPECT_EQ(nullptr, PlanFor(rRef));
    }
    EXPECT_TRUE(fs::is_empty(ContentDir()));
    EXPECT_EQ(0, WarehouseRequests());
    EXPECT_EQ(nullptr, Plan::Create(nullptr, "127.0.0.1", m_warehouse.Port(), HashRef()));
}

} // namespace
