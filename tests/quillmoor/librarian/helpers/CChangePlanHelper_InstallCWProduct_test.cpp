// The install helper's own checks; installing itself is tested with the install plan.

#include "quillmoor/librarian/helpers/CChangePlanHelper_InstallCWProduct.h"

#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"

#include "support/CTestChangePlan.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// InitLayerLockSet is given three sets it must refuse, each expected to log its own failed check.
// It is then given a plain revokable set, which it accepts, and Reset clears the helper's lock
// state again.
TEST(CChangePlanHelper_InstallCWProduct, TakesOverOnlyALockedRevokableSet)
{
    // Recording a PLAY lock as blocking this revokable set leaves it unlocked. It passes the null
    // and lock-type checks and is refused only at the IsLocked check.
    auto spBlocked = std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_REVOKABLE);
    spBlocked->AddBlockedByLock(LAYER_LOCK_TYPE_PLAY);
    const struct
    {
        std::shared_ptr<CLibrarianLayerLockSet> spSet;
        const char* szLine;
    } aCases[] = {
        {nullptr, "Handed in NULL spLockSet"},
        {std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_WRITE),
         "spLockSet->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE is false"},
        {spBlocked, "spLockSet->IsLocked() is false"},
    };
    CChangePlanHelper_InstallCWProduct helper;
    for (const auto& rCase : aCases)
    {
        // A fresh capture for each case, so Has matches only what that one call logged.
        LogCapture log;
        EXPECT_FALSE(helper.InitLayerLockSet(rCase.spSet));
        EXPECT_TRUE(log.Has(rCase.szLine)) << log.Dump();
        // A refused set never leaves the helper counting its layers as locked.
        EXPECT_FALSE(helper.AreLayersLocked());
    }
    // A revokable set with nothing blocking it passes every check, so the helper keeps that same
    // pointer and reports its layers as locked.
    const auto spSet = std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_REVOKABLE);
    ASSERT_TRUE(helper.InitLayerLockSet(spSet));
    EXPECT_EQ(spSet, helper.GetLayerLockSet());
    EXPECT_TRUE(helper.AreLayersLocked());
    // Reset drops the set and leaves the helper neither installing nor finished.
    helper.Reset();
    EXPECT_FALSE(helper.AreLayersLocked());
    EXPECT_FALSE(helper.IsInstalling());
    EXPECT_FALSE(helper.IsFinished());
}

TEST(CChangePlanHelper_InstallCWProduct, StepsOnlyAPlanThatIsInstalling)
{
    // The plan is created from nullptr and is not in progress, so Execute stops at the state
    // check.
    auto spPlan = CTestChangePlan::Create(nullptr);
    ASSERT_NE(nullptr, spPlan);
    CChangePlanHelper_InstallCWProduct helper;
    using Call = std::function<bool()>;
    const struct
    {
        Call fnCall;
        const char* szLine;
    } aCases[] = {
        {[&] { return helper.Execute(nullptr); }, "Handed in NULL pChangePlan"},
        {[&] { return helper.Execute(spPlan.get()); },
         "pChangePlan->GetChangeState() == CHANGE_STATE_IN_PROGRESS is false"},
        {[&] { return helper.StartInstalling(spPlan.get()); }, "m_spLayerLockSet is NULL"},
        {[&] { return helper.UpdateInstalling(spPlan.get()); }, "AreLayersLocked() is false"},
        {[&] { return helper.FinishInstalling(spPlan.get()); }, "AreLayersLocked() is false"},
        {[&] { return helper.AcquireLayerLocks(spPlan.get()); }, "spLibrarianProduct is NULL"},
    };
    for (const auto& rCase : aCases)
    {
        LogCapture log;
        EXPECT_FALSE(rCase.fnCall());
        EXPECT_TRUE(log.Has(rCase.szLine)) << log.Dump();
    }
    // Once a set is held, AreLayersLocked is true. UpdateInstalling then passes that check and
    // stops because no install was started, and AcquireLayerLocks refuses because locks are
    // already held.
    ASSERT_TRUE(helper.InitLayerLockSet(std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_REVOKABLE)));
    // One capture serves both calls, so the second Has can also see lines from the first call.
    LogCapture log;
    EXPECT_FALSE(helper.UpdateInstalling(spPlan.get()));
    EXPECT_TRUE(log.Has("IsInstalling() is false")) << log.Dump();
    EXPECT_FALSE(helper.AcquireLayerLocks(spPlan.get()));
    EXPECT_TRUE(log.Has("!AreLayersLocked() is false")) << log.Dump();
}
