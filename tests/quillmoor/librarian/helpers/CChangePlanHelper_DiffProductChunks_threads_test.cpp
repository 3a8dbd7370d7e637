// The chunk-diff helper stepped by a plan: diffs made on the plan's operation queue and put on
// the lock set's locks.

#include "quillmoor/librarian/helpers/CChangePlanHelper_DiffProductChunks.h"

#include "quillmoor/librarian/layers/CLayerDiff.h"

#include "HelperPlanFixture.h"

namespace {

class DiffProductChunksTest : public HelperPlanTest
{
protected:
    bool DiffToTheEnd(CChangePlanHelper_DiffProductChunks& rHelper,
                      const std::shared_ptr<CLibrarianLayerLockSet>& spLockSet, bool bHashFiles = false)
    {
        return StepUntil([&] { return rHelper.Execute(m_spPlan.get(), spLockSet, bHashFiles); },
                         [&] { return rHelper.IsFinished(); });
    }

    // Revokable locks on the layers of a resolved plan's product; empty when not locked.
    std::shared_ptr<CLibrarianLayerLockSet> LockedSet()
    {
        auto spLockSet = LockLayers(*ResolvedPlan());
        EXPECT_TRUE(spLockSet && spLockSet->IsLocked());
        return spLockSet && spLockSet->IsLocked() ? spLockSet : nullptr;
    }

    // A diff of the first layer left on the set from before.
    std::shared_ptr<CLayerDiff> AddEarlierDiff(CLibrarianLayerLockSet& rLockSet) const
    {
        auto spCWLayer = m_spPlan->GetCWProduct()->GetLayerByHash(K(m_vecLayers[0].strHash));
        auto spEarlier = CLayerDiff::Create(spCWLayer, spCWLayer, false, false);
        return rLockSet.AddLayerDiff(spEarlier) ? spEarlier : nullptr;
    }

    std::shared_ptr<CLayerDiff> DiffOf(const CLibrarianLayerLockSet& rLockSet, const MadeLayer& rLayer) const
    {
        return rLockSet.GetLayerDiff(K(rLayer.strHash));
    }
};

TEST_F(DiffProductChunksTest, EveryLockedLayerIsComparedWithItsFolder)
{
    auto spLockSet = LockedSet();
    ASSERT_NE(nullptr, spLockSet);
    auto spPlan = m_spPlan;
    // The first layer lies on disk whole (its chunks.xml is read for the recorded hashes) with
    // one file too many; the second is not there at all.
    InstallLayer(m_vecLayers[0], LayerDir(m_vecLayers[0]));
    WriteFile(LayerDir(m_vecLayers[0]) / "stray.bin", std::string(77, 's'));

    CChangePlanHelper_DiffProductChunks helper;
    ASSERT_TRUE(DiffToTheEnd(helper, spLockSet));
    EXPECT_FALSE(helper.IsDiffing());
    EXPECT_TRUE(spLockSet->ContainsAllLayerDiffs(spPlan->GetCWProduct()));
    auto spFirst = DiffOf(*spLockSet, m_vecLayers[0]);
    ASSERT_NE(nullptr, spFirst);
    EXPECT_TRUE(spFirst->GetMissingChunks().empty());
    ASSERT_EQ(1u, spFirst->GetExtraFiles().size());
    EXPECT_EQ("stray.bin", spFirst->GetExtraFiles()[0].m_strPath);
    auto spSecond = DiffOf(*spLockSet, m_vecLayers[1]);
    ASSERT_NE(nullptr, spSecond);
    EXPECT_EQ(m_vecLayers[1].vecChunks.size(), spSecond->GetMissingChunks().size());

    // A set that carries every diff already needs no operation, finished or not.
    EXPECT_TRUE(helper.Execute(spPlan.get(), spLockSet));
    CChangePlanHelper_DiffProductChunks fresh;
    EXPECT_TRUE(fresh.Execute(spPlan.get(), spLockSet));
    EXPECT_TRUE(fresh.IsFinished());
    EXPECT_FALSE(fresh.IsDiffing());
    EXPECT_EQ(spFirst, DiffOf(*spLockSet, m_vecLayers[0]));
}

TEST_F(DiffProductChunksTest, AFailedOperationLeavesTheEarlierDiffsAndASuccessReplacesThem)
{
    auto spLockSet = LockedSet();
    ASSERT_NE(nullptr, spLockSet);
    auto spPlan = m_spPlan;
    auto spEarlier = AddEarlierDiff(*spLockSet);
    ASSERT_NE(nullptr, spEarlier);
    // The second layer's folder is a regular file: its files cannot be listed.
    WriteFile(LayerDir(m_vecLayers[1]), "not a folder");

    CChangePlanHelper_DiffProductChunks helper;
    ASSERT_TRUE(StepUntilFailure([&] { return helper.Execute(spPlan.get(), spLockSet); }));
    const CapturedLogLine* pLine =
        m_log.Find("Diff product chunks operation failed for change plan " + AddressText(spPlan.get()));
    ASSERT_NE(nullptr, pLine) << m_log.Dump();
    EXPECT_EQ(1, pLine->nLevel);
    EXPECT_EQ("Quillmoor", pLine->strChannel);
    EXPECT_TRUE(m_log.Has("Call UpdateDiffing(pChangePlan, spLayerLockSet) failed"));
    EXPECT_EQ(spEarlier, DiffOf(*spLockSet, m_vecLayers[0]));
    EXPECT_EQ(nullptr, DiffOf(*spLockSet, m_vecLayers[1]));
    // The dead operation is kept until the reset.
    EXPECT_FALSE(helper.Execute(spPlan.get(), spLockSet));
    EXPECT_TRUE(helper.IsDiffing());
    helper.Reset();
    EXPECT_FALSE(helper.IsDiffing());

    std::filesystem::remove(LayerDir(m_vecLayers[1]));
    ASSERT_TRUE(DiffToTheEnd(helper, spLockSet));
    auto spNow = DiffOf(*spLockSet, m_vecLayers[0]);
    ASSERT_NE(nullptr, spNow);
    EXPECT_NE(spEarlier, spNow);
    EXPECT_NE(nullptr, DiffOf(*spLockSet, m_vecLayers[1]));
}

TEST_F(DiffProductChunksTest, AnEmptySetFinishesWithNoDiffs)
{
    auto spPlan = ResolvedPlan();
    auto spLockSet = std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_REVOKABLE);
    CChangePlanHelper_DiffProductChunks helper;
    ASSERT_TRUE(DiffToTheEnd(helper, spLockSet));
    EXPECT_TRUE(spLockSet->GetLayerLocks().empty());
}

TEST_F(DiffProductChunksTest, ASetThatIsNotLockedIsRefusedEvenWhenFinished)
{
    auto spLockSet = LockedSet();
    ASSERT_NE(nullptr, spLockSet);
    auto spPlan = m_spPlan;
    CChangePlanHelper_DiffProductChunks helper;
    ASSERT_TRUE(DiffToTheEnd(helper, spLockSet));
    ASSERT_TRUE(spLockSet->RevokeLock());
    ASSERT_FALSE(spLockSet->IsLocked());
    m_log.Clear();
    EXPECT_FALSE(helper.Execute(spPlan.get(), spLockSet));
    EXPECT_TRUE(m_log.Has("spLayerLockSet->IsLocked() is false")) << m_log.Dump();
}

TEST_F(DiffProductChunksTest, RefusedArguments)
{
    auto spPlan = MakePlan();
    auto spLockSet = std::make_shared<CLibrarianLayerLockSet>(LAYER_LOCK_TYPE_REVOKABLE);
    CChangePlanHelper_DiffProductChunks helper;
    struct Case
    {
        CLibrarianChangePlan* pPlan;
        std::shared_ptr<CLibrarianLayerLockSet> spLockSet;
        const char* szText;
    };
    const Case aCases[] = {
        {nullptr, spLockSet, "Handed in NULL pChangePlan"},
        {spPlan.get(), nullptr, "Handed in NULL spLayerLockSet"},
        // A plan without a warehouse product.
        {spPlan.get(), spLockSet, "spCWProduct is NULL"},
    };
    for (const Case& rCase : aCases)
    {
        m_log.Clear();
        EXPECT_FALSE(helper.Execute(rCase.pPlan, rCase.spLockSet));
        EXPECT_TRUE(m_log.Has(rCase.szText)) << rCase.szText;
    }
    EXPECT_FALSE(helper.UpdateDiffing(spPlan.get(), spLockSet));
    EXPECT_TRUE(m_log.Has("m_pOperDiff is NULL"));
    EXPECT_FALSE(helper.IsFinished());
}

} // namespace
