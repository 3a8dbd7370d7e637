// The layer-resolution helper stepped by a plan against the test warehouse.

#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveLayers.h"

#include "HelperPlanFixture.h"

namespace {

using ResolveLayersTest = HelperPlanTest;

// Dereferences the lookup, so the layer must be in the product; a layer whose chunks are not
// resolved yet counts 0.
std::size_t ChunkCount(const CProduct& rProduct, const MadeLayer& rLayer)
{
    return rProduct.GetLayerByHash(K(rLayer.strHash))->GetChunks().size();
}

TEST_F(ResolveLayersTest, OneRequestFillsEveryLayerOfTheProduct)
{
    auto spPlan = PlanWithProduct();
    const std::string strPlan = AddressText(spPlan.get());
    CChangePlanHelper_ResolveLayers helper;
    // Steps until IsResolved. Exactly one warehouse request fills the chunks of both test layers.
    ASSERT_TRUE(StepUntil([&] { return ResolveStep(helper, spPlan.get()); }, [&] { return helper.IsResolved(); }));
    EXPECT_FALSE(helper.IsResolving());
    EXPECT_EQ(1, m_warehouse.CountRequests(LAYERS_PATH));
    for (const MadeLayer& rLayer : m_vecLayers)
        EXPECT_EQ(rLayer.vecChunks.size(), ChunkCount(*spPlan->GetCWProduct(), rLayer));
    for (const std::string& strText : {"Starting to resolve layers for " + strPlan,
                                       "Finishing resolving of layers for " + strPlan})
    {
        const CapturedLogLine* pLine = m_log.Find(strText);
        ASSERT_NE(nullptr, pLine) << m_log.Dump();
        // Both the start and the finish line are logged at level 7 on the Quillmoor channel.
        EXPECT_EQ(7, pLine->nLevel);
        EXPECT_EQ("Quillmoor", pLine->strChannel);
    }

    // A resolved helper is not started again; after a reset the layers already carry their chunks,
    // so the request finishes without asking the warehouse.
    EXPECT_FALSE(helper.StartResolving(nullptr));
    helper.Reset();
    EXPECT_FALSE(helper.IsResolved());
    ASSERT_TRUE(StepUntil([&] { return ResolveStep(helper, spPlan.get()); }, [&] { return helper.IsResolved(); }));
    EXPECT_EQ(1, m_warehouse.CountRequests(LAYERS_PATH));
}

// Two bad answers are tried: a layers document cut at two thirds of its length, and a whole
// document naming only the first layer. Each is asked for at least twice more, and no layer gains
// chunks, so part of an answer is never applied. The full document then resolves every layer.
TEST_F(ResolveLayersTest, IncompleteAnswersAreAskedForAgainAndLeaveTheLayersAlone)
{
    const std::string strDoc = ContentMaker::LayersDocument(m_vecLayers);
    WarehouseRoute cut {200, strDoc};
    cut.nCutAfter = static_cast<long long>(strDoc.size() * 2 / 3);
    const WarehouseRoute routes[] = {cut, {200, ContentMaker::LayersDocument({m_vecLayers[0]})}};
    for (const WarehouseRoute& rRoute : routes)
    {
        m_warehouse.SetRoute(LAYERS_PATH, rRoute);
        // A new plan for each route, so every layer starts with no chunks.
        auto spPlan = PlanWithProduct();
        // Requests made before this helper starts are left out of the count the loop waits on.
        const int nAsked = m_warehouse.CountRequests(LAYERS_PATH);
        CChangePlanHelper_ResolveLayers helper;
        ASSERT_TRUE(StepUntil([&] { return ResolveStep(helper, spPlan.get()); },
                              [&] { return m_warehouse.CountRequests(LAYERS_PATH) >= nAsked + 2; }));
        EXPECT_FALSE(helper.IsResolved());
        for (const MadeLayer& rLayer : m_vecLayers)
            EXPECT_EQ(0u, ChunkCount(*spPlan->GetCWProduct(), rLayer));
        m_warehouse.SetRoute(LAYERS_PATH, {200, strDoc});
        ASSERT_TRUE(StepUntil([&] { return ResolveStep(helper, spPlan.get()); }, [&] { return helper.IsResolved(); }));
        for (const MadeLayer& rLayer : m_vecLayers)
            EXPECT_EQ(rLayer.vecChunks.size(), ChunkCount(*spPlan->GetCWProduct(), rLayer));
    }
}

TEST_F(ResolveLayersTest, AFailedRequestFailsEveryPassUntilReset)
{
    m_warehouse.SetRoute(LAYERS_PATH, {500, "down"});
    auto spPlan = PlanWithProduct();
    CChangePlanHelper_ResolveLayers helper;
    // A 500 answer makes a step return false.
    ASSERT_TRUE(StepUntilFailure([&] { return ResolveStep(helper, spPlan.get()); }));
    const CapturedLogLine* pLine =
        m_log.Find("Resolve layers operation failed for change plan " + AddressText(spPlan.get()));
    ASSERT_NE(nullptr, pLine) << m_log.Dump();
    EXPECT_EQ(1, pLine->nLevel);
    // The failed request is kept, so the helper is still resolving and UpdateResolving keeps
    // failing until Reset clears it.
    EXPECT_TRUE(helper.IsResolving());
    EXPECT_FALSE(helper.UpdateResolving(spPlan.get()));
    helper.Reset();
    EXPECT_FALSE(helper.IsResolving());
    EXPECT_FALSE(helper.IsResolved());
}

TEST_F(ResolveLayersTest, RefusedStarts)
{
    auto spPlan = MakePlan();
    CChangePlanHelper_ResolveLayers helper;
    EXPECT_FALSE(helper.StartResolving(nullptr));
    EXPECT_TRUE(m_log.Has("Handed in NULL pChangePlan"));
    // A plan without a warehouse product.
    EXPECT_FALSE(helper.StartResolving(spPlan.get()));
    EXPECT_TRUE(m_log.Has("spCWProduct is NULL"));
    EXPECT_FALSE(helper.UpdateResolving(spPlan.get()));
    EXPECT_TRUE(m_log.Has("m_pReqResolveLayers is NULL"));
    EXPECT_FALSE(helper.FinishResolving(spPlan.get()));
    // None of the refused calls reached the warehouse.
    EXPECT_EQ(0, m_warehouse.CountRequests(LAYERS_PATH));
}

} // namespace
