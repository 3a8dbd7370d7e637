// The PLAY locks of a play plan against other locks on the same layers, stepped by hand on a plan
// whose warehouse product came from the test warehouse.

#include "quillmoor/librarian/helpers/CChangePlanHelper_PlayCWProduct.h"

#include "HelperPlanFixture.h"

namespace {

// LocksOf asks the plan's librarian product for a new set of the given type on the layers of the
// plan's warehouse product. IsPlayed looks through such a revokable set for any layer being
// played.
class PlayHelperTest : public HelperPlanTest
{
protected:
    std::shared_ptr<CLibrarianLayerLockSet> LocksOf(LayerLockType eType)
    {
        return m_spPlan->GetLibrarianProduct()->AcquireLayerLockSet(eType, m_spPlan->GetCWProduct());
    }
    bool IsPlayed()
    {
        auto spSet = LocksOf(LAYER_LOCK_TYPE_REVOKABLE);
        return spSet && spSet->IsAnyLayerBeingPlayed();
    }
};

TEST_F(PlayHelperTest, WriteLocksBlockPlayUntilTheyAreGoneAndTheBlockClearsWhenGranted)
{
    auto spPlan = PlanWithProduct();
    // The test holds this WRITE set; while it lives, the helper's PLAY locks cannot be granted.
    auto spWrite = LocksOf(LAYER_LOCK_TYPE_WRITE);
    ASSERT_TRUE(spWrite && spWrite->IsLocked());
    // A non-zero cost lets the test see that a blocked pass sets bytes-to-download back to zero.
    spPlan->GetStatus().GetCost().m_uBytesToDownload = 10;
    CChangePlanHelper_PlayCWProduct helper;

    // Two passes show a blocked pass repeats the same way. Execute still returns true, no locks
    // are held, and the plan stays blocked by exactly the WRITE lock type.
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        ASSERT_TRUE(helper.Execute(spPlan.get())) << m_log.Dump();
        EXPECT_FALSE(helper.AreLayersLocked());
        const CChangePlanStatus& rStatus = spPlan->GetStatus();
        EXPECT_EQ(CHANGE_STATE_BLOCKED, rStatus.GetState());
        EXPECT_EQ(BLOCKED_BY_LAYER_LOCKS, rStatus.GetBlockedReason());
        EXPECT_EQ(CChangePlanStatus::LockTypeSet {LAYER_LOCK_TYPE_WRITE}, rStatus.GetBlockedByLocks());
        EXPECT_EQ(0u, rStatus.GetCost().m_uBytesToDownload);
    }
    // Dropping the WRITE set removes the block, but nothing is played until the helper asks again
    // on the next pass.
    spWrite.reset();
    EXPECT_FALSE(IsPlayed());

    // This pass gets the PLAY locks, moves the plan to in progress and clears both the blocked
    // reason and the blocking lock types.
    ASSERT_TRUE(helper.Execute(spPlan.get())) << m_log.Dump();
    EXPECT_TRUE(helper.AreLayersLocked());
    EXPECT_EQ(CHANGE_STATE_IN_PROGRESS, spPlan->GetChangeState());
    EXPECT_EQ(NOT_BLOCKED, spPlan->GetStatus().GetBlockedReason());
    EXPECT_TRUE(spPlan->GetStatus().GetBlockedByLocks().empty());
    EXPECT_TRUE(IsPlayed());
    // Held locks are kept, and asked for once only.
    ASSERT_TRUE(helper.Execute(spPlan.get()));
    EXPECT_FALSE(helper.AcquireLayerLocks(spPlan.get()));
    EXPECT_TRUE(m_log.Has("!AreLayersLocked() is false"));
    // A new WRITE set is now the one blocked, by the helper's PLAY locks: the reverse of the block
    // at the start.
    auto spWriteAgain = LocksOf(LAYER_LOCK_TYPE_WRITE);
    ASSERT_NE(nullptr, spWriteAgain);
    EXPECT_EQ(CChangePlanStatus::LockTypeSet {LAYER_LOCK_TYPE_PLAY}, spWriteAgain->GetBlockedByLocks());
    spWriteAgain.reset();

    // Reset gives up the PLAY locks, so no layer is played afterwards.
    helper.Reset();
    EXPECT_FALSE(IsPlayed());
}

TEST_F(PlayHelperTest, APlanWithoutItsProductsIsRefused)
{
    CChangePlanHelper_PlayCWProduct helper;
    EXPECT_FALSE(helper.Execute(nullptr));
    EXPECT_TRUE(m_log.Has("Handed in NULL pChangePlan"));
    // A plan from MakePlan has no librarian product. Execute fails inside AcquireLayerLocks and
    // the plan does not reach in progress.
    auto spPlan = MakePlan();
    EXPECT_FALSE(helper.Execute(spPlan.get()));
    EXPECT_TRUE(m_log.Has("spLibrarianProduct is NULL"));
    EXPECT_TRUE(m_log.Has("Call AcquireLayerLocks(pChangePlan) failed"));
    EXPECT_NE(CHANGE_STATE_IN_PROGRESS, spPlan->GetChangeState());
}

} // namespace
