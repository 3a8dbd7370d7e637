// The change-cost helper stepped by a plan: locks, layers, diffs and the plan's state and cost.

#include "quillmoor/librarian/helpers/CChangePlanHelper_ComputeChangeCost.h"

#include "quillmoor/model/CRelease.h"

#include "HelperPlanFixture.h"

namespace {

// Adds one change-cost helper to the shared plan fixture, with short ways to step it, wait for a
// plan state, and hold another holder's write lock.
class ComputeChangeCostTest : public HelperPlanTest
{
protected:
    // The plan's reset resets the helper, as the plans that hold one do.
    std::shared_ptr<CHelperTestPlan> CostPlan(const CKRString& strContentSrcDir = CKRString())
    {
        auto spPlan = PlanWithProduct(strContentSrcDir);
        // The hook makes each plan reset also reset the helper, so the m_nResets counts in the
        // tests also count helper resets.
        spPlan->m_fnOnReset = [this] { m_helper.Reset(); };
        return spPlan;
    }

    // One helper pass on the fixture's plan, with the hashing flag passed to the diff.
    bool Step(bool bHashFiles = false) { return m_helper.Execute(m_spPlan.get(), bHashFiles); }
    ChangeState State() const { return m_spPlan->GetChangeState(); }
    bool StepUntilState(ChangeState eState, bool bHashFiles = false)
    {
        return StepUntil([&] { return Step(bHashFiles); }, [&] { return State() == eState; });
    }

    // Another holder's WRITE lock on that layer of the plan's product.
    std::shared_ptr<CLibrarianLayerLock> WriteLock(const MadeLayer& rLayer)
    {
        // Takes the first release's named layer with that hash and asks the librarian product for
        // a write lock on it. With no releases there is nothing to lock and null is returned.
        // Dropping the returned pointer lets the lock go, which the tests use to grant the helper
        // its locks.
        const auto& vecReleases = m_spPlan->GetCWProduct()->GetReleases();
        if (vecReleases.empty())
            return nullptr;
        auto spNamedLayer = vecReleases.front()->GetNamedLayerByHash(K(rLayer.strHash));
        return m_spPlan->GetLibrarianProduct()->AcquireLayerLock(LAYER_LOCK_TYPE_WRITE, spNamedLayer);
    }

    // Blocked, for layer locks, by exactly one lock type (WRITE), and the cost left empty.
    void ExpectBlockedByWrite() const
    {
        const CChangePlanStatus& rStatus = m_spPlan->GetStatus();
        EXPECT_EQ(CHANGE_STATE_BLOCKED, rStatus.GetState());
        EXPECT_EQ(BLOCKED_BY_LAYER_LOCKS, rStatus.GetBlockedReason());
        EXPECT_EQ(CChangePlanStatus::LockTypeSet {LAYER_LOCK_TYPE_WRITE}, rStatus.GetBlockedByLocks());
        EXPECT_EQ(CChangeCost(), rStatus.GetCost());
    }

    void TearDown() override
    {
        // The helper lets go of its locks and requests while the plan and librarian are there.
        m_helper.Reset();
        HelperPlanTest::TearDown();
    }

    CChangePlanHelper_ComputeChangeCost m_helper;
};

// A write lock on the second layer is held before the first step.
TEST_F(ComputeChangeCostTest, RefusedLocksBlockWhileTheLayersAreResolvedThenTheCostIsSet)
{
    auto spPlan = CostPlan();
    auto spWriteLock = WriteLock(m_vecLayers[1]);
    ASSERT_TRUE(spWriteLock && spWriteLock->IsLocked());

    ASSERT_TRUE(Step());
    ExpectBlockedByWrite();
    // Though refused, the helper keeps resolving layers on each pass. The one layers request made
    // then is all the test ever sees.
    EXPECT_FALSE(m_helper.AreLayersLocked());
    // Still refused, each pass; the chunk lists arrive meanwhile.
    const std::string strResolved = "Finishing resolving of layers for " + AddressText(spPlan.get());
    ASSERT_TRUE(StepUntil([&] { return Step(); }, [&] { return m_log.Has(strResolved); }));
    ExpectBlockedByWrite();
    EXPECT_EQ(1, m_warehouse.CountRequests(LAYERS_PATH));
    EXPECT_EQ(0, spPlan->m_nResets);

    // Granted: the plan starts over (which resets the helper) and then gets the cost of everything.
    spWriteLock.reset();
    // The first pass after the write lock goes takes the locks and resets the plan once.
    ASSERT_TRUE(Step());
    EXPECT_TRUE(m_helper.AreLayersLocked());
    EXPECT_EQ(1, spPlan->m_nResets);
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    const CChangePlanStatus& rStatus = spPlan->GetStatus();
    EXPECT_EQ(NOT_BLOCKED, rStatus.GetBlockedReason());
    EXPECT_TRUE(rStatus.GetBlockedByLocks().empty());
    // With nothing blocking, the blocking librarian PID reads -1.
    EXPECT_EQ(-1, rStatus.GetBlockingLibrarianPID());
    EXPECT_EQ(CostOf(AllChunks()), rStatus.GetCost());
    // The layers were not asked for again under the new locks.
    EXPECT_EQ(1, m_warehouse.CountRequests(LAYERS_PATH));
}

TEST_F(ComputeChangeCostTest, OnlyTheLocksAreKeptOnceTheCostIsKnown)
{
    auto spPlan = CostPlan();
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    const int nResets = spPlan->m_nResets;
    const CChangeCost objCost = spPlan->GetStatus().GetCost();
    // What lies on disk no longer matters: no new diff is made.
    InstallLayer(m_vecLayers[0], LayerDir(m_vecLayers[0]));
    for (ChangeState eState : {CHANGE_STATE_READY_TO_START, CHANGE_STATE_IN_PROGRESS})
    {
        ASSERT_TRUE(spPlan->UpdateChangeState(eState));
        EXPECT_TRUE(Step());
        EXPECT_EQ(eState, State());
        EXPECT_EQ(objCost, spPlan->GetStatus().GetCost());
        EXPECT_TRUE(m_helper.AreLayersLocked());
    }
    EXPECT_EQ(nResets, spPlan->m_nResets);

    // FINISHED: not even lost locks are taken again.
    ASSERT_TRUE(spPlan->UpdateChangeState(CHANGE_STATE_FINISHED));
    // Taking the write lock revokes the helper's set. After the write lock goes, the FINISHED step
    // does not take the set again.
    auto spWriteLock = WriteLock(m_vecLayers[0]);
    ASSERT_TRUE(spWriteLock && spWriteLock->IsLocked());
    spWriteLock.reset();
    EXPECT_TRUE(Step());
    EXPECT_EQ(CHANGE_STATE_FINISHED, State());
    EXPECT_FALSE(m_helper.AreLayersLocked());
}

TEST_F(ComputeChangeCostTest, TheLockSetIsHandedOver)
{
    auto spPlan = CostPlan();
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    // The set is handed over once: afterwards the helper holds no locks, and a second call returns
    // null.
    auto spLockSet = m_helper.ReleaseLayerLocks();
    ASSERT_NE(nullptr, spLockSet);
    EXPECT_TRUE(spLockSet->IsLocked());
    EXPECT_TRUE(spLockSet->ContainsAllLayerDiffs(spPlan->GetCWProduct()));
    EXPECT_FALSE(m_helper.AreLayersLocked());
    EXPECT_EQ(nullptr, m_helper.ReleaseLayerLocks());
}

TEST_F(ComputeChangeCostTest, ARevokedSetIsTakenAgainAndTheCostReplaced)
{
    auto spPlan = CostPlan();
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    EXPECT_EQ(CostOf(AllChunks()), spPlan->GetStatus().GetCost());

    // Another plan writes the first layer: the whole set is revoked, and the first layer is
    // whole on disk by the time the locks come back.
    auto spWriteLock = WriteLock(m_vecLayers[0]);
    ASSERT_TRUE(spWriteLock && spWriteLock->IsLocked());
    // The write lock alone revokes the helper's set, before any step.
    EXPECT_FALSE(m_helper.AreLayersLocked());
    InstallLayer(m_vecLayers[0], LayerDir(m_vecLayers[0]));
    ASSERT_TRUE(Step());
    ExpectBlockedByWrite();
    spWriteLock.reset();
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    // Only the second layer's chunks remain to install, and the layers were still fetched once.
    EXPECT_EQ(CostOf(m_vecLayers[1].vecChunks), spPlan->GetStatus().GetCost());
    EXPECT_EQ(1, m_warehouse.CountRequests(LAYERS_PATH));
}

TEST_F(ComputeChangeCostTest, TheHashingFlagReachesTheDiff)
{
    // Both layers on disk, one file of the first changed without changing its size or its
    // recorded hash: only hashing finds it, and then its chunk is needed again.
    struct Case
    {
        bool bHashFiles;
        bool bChanged;
    };
    // All four pairs of hashing flag and changed file. Only hashing a changed file costs that
    // file's chunk again; every other case costs nothing.
    for (const Case& rCase : {Case {false, false}, Case {false, true}, Case {true, false}, Case {true, true}})
    {
        auto spPlan = CostPlan();
        for (const MadeLayer& rLayer : m_vecLayers)
            InstallLayer(rLayer, LayerDir(rLayer));
        const MadeChunk& rChunk = m_vecLayers[0].vecChunks[1];
        const MadeFile& rFile = rChunk.vecFiles[0];
        if (rCase.bChanged)
            WriteFile(LayerDir(m_vecLayers[0]) / rFile.strPath, std::string(rFile.strContent.size(), 'x'));
        ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START, rCase.bHashFiles));
        const CChangeCost objExpected = rCase.bHashFiles && rCase.bChanged ? CostOf({rChunk}) : CChangeCost();
        EXPECT_EQ(objExpected, spPlan->GetStatus().GetCost()) << rCase.bHashFiles << rCase.bChanged;
        // Each case gets a fresh plan, so the helper is reset before the next one.
        m_helper.Reset();
    }
}

TEST_F(ComputeChangeCostTest, ExtraFilesAreToBeUninstalled)
{
    auto spPlan = CostPlan();
    for (const MadeLayer& rLayer : m_vecLayers)
        InstallLayer(rLayer, LayerDir(rLayer));
    // A 123-byte file no layer lists is counted as bytes to uninstall, and nothing else is
    // counted.
    WriteFile(LayerDir(m_vecLayers[1]) / "old/left-over.dat", std::string(123, 'o'));
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    CChangeCost objExpected;
    objExpected.m_uBytesToUninstall = 123;
    EXPECT_EQ(objExpected, spPlan->GetStatus().GetCost());
}

TEST_F(ComputeChangeCostTest, AContentSourceFolderGivesTheLayers)
{
    TempDir archives;
    // With layers.xml in the content folder, the layers come from the folder and the warehouse is
    // never asked for them.
    archives.WriteFile("layers.xml", ContentMaker::LayersDocument(m_vecLayers));
    auto spPlan = CostPlan(Text(archives.Path()));
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START, true));
    EXPECT_TRUE(m_helper.IsResolvedFromArchiveDir());
    EXPECT_EQ(CostOf(AllChunks()), spPlan->GetStatus().GetCost());
    EXPECT_EQ(0, m_warehouse.CountRequests(LAYERS_PATH));
}

TEST_F(ComputeChangeCostTest, AContentSourceFolderWithoutLayersFails)
{
    TempDir archives;
    auto spPlan = CostPlan(Text(archives.Path()));
    // Without layers.xml the first step fails. The failure is logged on the "Quillmoor" channel at
    // level 1, followed by the failed check and the failed call.
    EXPECT_FALSE(Step());
    const std::string strPath = (archives.Path() / "layers.xml").string();
    const CapturedLogLine* pLine = m_log.Find("Can't find '" + strPath + "'");
    ASSERT_NE(nullptr, pLine) << m_log.Dump();
    EXPECT_EQ("Quillmoor", pLine->strChannel);
    EXPECT_EQ(1, pLine->nLevel);
    EXPECT_TRUE(m_log.Has("fs_exists(pathLayersFile) is false"));
    EXPECT_TRUE(m_log.Has("Call ResolveLayersFromArchiveDir(pChangePlan) failed"));
    EXPECT_FALSE(m_helper.IsResolvedFromArchiveDir());
    EXPECT_EQ(0, m_warehouse.CountRequests(LAYERS_PATH));
}

TEST_F(ComputeChangeCostTest, AProductWithoutLayersCostsNothing)
{
    m_vecLayers.clear();
    // The product document lists no layers, so the cost is empty without any layers request.
    m_warehouse.SetRoute(PRODUCT_PATH, {200, ContentMaker::ProductDocument("prod", "1.2.3.4", m_vecLayers)});
    auto spPlan = CostPlan();
    ASSERT_TRUE(StepUntilState(CHANGE_STATE_READY_TO_START));
    EXPECT_EQ(CChangeCost(), spPlan->GetStatus().GetCost());
    EXPECT_EQ(0, m_warehouse.CountRequests(LAYERS_PATH));
}

TEST_F(ComputeChangeCostTest, AFailingLayersRequestFailsTheStep)
{
    // The layers route answers 404, so resolving fails on some later pass and the step returns
    // false.
    m_warehouse.SetRoute(LAYERS_PATH, {404, "unknown layers"});
    auto spPlan = CostPlan();
    ASSERT_TRUE(StepUntilFailure([&] { return Step(); }));
    EXPECT_TRUE(m_log.Has("Resolve layers operation failed for change plan " + AddressText(spPlan.get())));
    EXPECT_TRUE(m_log.Has("Call m_helpResolveLayers.UpdateResolving(pChangePlan) failed"));
}

TEST_F(ComputeChangeCostTest, PlansMissingWhatTheHelperNeeds)
{
    struct Case
    {
        bool bPlan;
        const char* szText;
    };
    // A null plan, then a plan that has no librarian product.
    const Case aCases[] = {{false, "Handed in NULL pChangePlan"}, {true, "spLibrarianProduct is NULL"}};
    auto spPlan = MakePlan();
    for (const Case& rCase : aCases)
    {
        // The log is cleared on each pass, so the check after the loop sees only the second case's
        // lines.
        m_log.Clear();
        EXPECT_FALSE(m_helper.Execute(rCase.bPlan ? spPlan.get() : nullptr, false));
        EXPECT_TRUE(m_log.Has(rCase.szText)) << rCase.szText;
    }
    EXPECT_TRUE(m_log.Has("Call AcquireLayerLocks(pChangePlan) failed"));
    // Asked directly, resolving from the archive folder fails on the plan's empty content folder.
    EXPECT_FALSE(m_helper.ResolveLayersFromArchiveDir(spPlan.get()));
    EXPECT_TRUE(m_log.Has("!rStrContentSrcDir.empty() is false"));
}

} // namespace
