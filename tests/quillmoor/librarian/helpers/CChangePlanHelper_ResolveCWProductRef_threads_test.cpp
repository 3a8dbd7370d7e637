// The product-reference helper stepped by a plan against the test warehouse.

#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveCWProductRef.h"

#include "HelperPlanFixture.h"

// Puts a request of the test's making into the helper.
class CChangePlanHelperTestAccess
{
public:
    static void SetRequest(CChangePlanHelper_ResolveCWProductRef& rHelper, CCWReq_ResolveProductRef* pRequest)
    {
        rHelper.m_pReqResolveProduct.Take(COwnerHandle(pRequest));
    }
};

namespace {

class ResolveCWProductRefTest : public HelperPlanTest
{
protected:
    // The product document comes after that many milliseconds of silence.
    void StallProduct(int nStallMs)
    {
        WarehouseRoute route {200, ContentMaker::ProductDocument("prod", "1.2.3.4", m_vecLayers)};
        route.nStallMs = nStallMs;
        m_warehouse.SetRoute(PRODUCT_PATH, route);
    }
};

TEST_F(ResolveCWProductRefTest, APlanHoldingAProductAsksNothing)
{
    auto spPlan = PlanWithProduct();
    const auto nRequests = m_warehouse.Requests().size();
    CChangePlanHelper_ResolveCWProductRef helper;
    EXPECT_TRUE(helper.Execute(spPlan.get(), Ref()));
    EXPECT_FALSE(helper.IsResolving());
    EXPECT_EQ(nullptr, helper.GetCWProduct());
    EXPECT_EQ(nRequests, m_warehouse.Requests().size());
}

TEST_F(ResolveCWProductRefTest, OneRequestIsPolledEachPassUntilTheProductIsThere)
{
    // The answer waits long enough for a few passes to see it pending.
    StallProduct(1500);
    auto spPlan = MakePlan();
    CChangePlanHelper_ResolveCWProductRef helper;
    for (int nPass = 0; nPass < 3; ++nPass)
    {
        ASSERT_TRUE(helper.Execute(spPlan.get(), Ref()));
        EXPECT_TRUE(helper.IsResolving());
        EXPECT_EQ(nullptr, helper.GetCWProduct());
    }
    ASSERT_TRUE(StepUntil([&] { return helper.Execute(spPlan.get(), Ref()); }, [&] { return !!helper.GetCWProduct(); }))
        << m_log.Dump();
    EXPECT_FALSE(helper.IsResolving());
    EXPECT_EQ("prod", helper.GetCWProduct()->GetName());
    EXPECT_EQ(1, m_warehouse.CountRequests(PRODUCT_PATH));

    // The plan takes the product in the same pass; from then on nothing is asked.
    ASSERT_TRUE(spPlan->SetCWProduct(helper.GetCWProduct()));
    EXPECT_TRUE(helper.Execute(spPlan.get(), Ref()));
    EXPECT_EQ(1, m_warehouse.CountRequests(PRODUCT_PATH));
}

TEST_F(ResolveCWProductRefTest, ACutProductDocumentIsAskedForAgain)
{
    const std::string strDoc = ContentMaker::ProductDocument("prod", "1.2.3.4", m_vecLayers);
    WarehouseRoute route {200, strDoc};
    route.nCutAfter = static_cast<long long>(strDoc.size() / 2);
    m_warehouse.SetRoute(PRODUCT_PATH, route);
    auto spPlan = MakePlan();
    CChangePlanHelper_ResolveCWProductRef helper;
    ASSERT_TRUE(StepUntil([&] { return helper.Execute(spPlan.get(), Ref()); },
                          [&] { return m_warehouse.CountRequests(PRODUCT_PATH) >= 2; }));
    EXPECT_EQ(nullptr, helper.GetCWProduct());
    m_warehouse.SetRoute(PRODUCT_PATH, {200, strDoc});
    ASSERT_TRUE(
        StepUntil([&] { return helper.Execute(spPlan.get(), Ref()); }, [&] { return !!helper.GetCWProduct(); }));
    EXPECT_EQ(2u, helper.GetCWProduct()->GetLayers().size());
}

TEST_F(ResolveCWProductRefTest, AFailedRequestFailsEveryPassUntilReset)
{
    m_warehouse.SetRoute(PRODUCT_PATH, {404, "no such release"});
    auto spPlan = MakePlan();
    CChangePlanHelper_ResolveCWProductRef helper;
    ASSERT_TRUE(StepUntilFailure([&] { return helper.Execute(spPlan.get(), Ref()); }));
    const std::string strText =
        "Resolve pointer operation failed for product ref '" + Ref().ToString().ToStdString() + "'";
    const CapturedLogLine* pLine = m_log.Find(strText);
    ASSERT_NE(nullptr, pLine) << m_log.Dump();
    EXPECT_EQ("Quillmoor", pLine->strChannel);
    EXPECT_EQ(1, pLine->nLevel);
    EXPECT_TRUE(m_log.Has("Call UpdateResolving(pChangePlan, rCWProductRef) failed"));

    // The dead request stays; nothing is asked again.
    const int nRequests = m_warehouse.CountRequests(PRODUCT_PATH);
    EXPECT_FALSE(helper.Execute(spPlan.get(), Ref()));
    EXPECT_TRUE(helper.IsResolving());
    EXPECT_EQ(nRequests, m_warehouse.CountRequests(PRODUCT_PATH));

    helper.Reset();
    EXPECT_FALSE(helper.IsResolving());
    // The plan's client gave up for good, so a new request cannot be made.
    m_log.Clear();
    EXPECT_FALSE(helper.Execute(spPlan.get(), Ref()));
    EXPECT_TRUE(m_log.Has("Creation of m_pReqResolveProduct failed")) << m_log.Dump();
    EXPECT_TRUE(m_log.Has("Call StartResolving(pChangePlan, rCWProductRef) failed"));
}

TEST_F(ResolveCWProductRefTest, AFinishedRequestWithoutAProductFailsUntilReset)
{
    auto spPlan = MakePlan();
    // Finished as the client leaves it: its share given up already.
    auto* pRequest = new CCWReq_ResolveProductRef(Ref());
    pRequest->MarkFinished();
    CChangePlanHelper_ResolveCWProductRef helper;
    CChangePlanHelperTestAccess::SetRequest(helper, pRequest);
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        EXPECT_FALSE(helper.Execute(spPlan.get(), Ref()));
        EXPECT_TRUE(helper.IsResolving());
    }
    EXPECT_TRUE(m_log.Has("m_spCWProduct is NULL"));
    EXPECT_TRUE(m_log.Has("Call FinishResolving(pChangePlan) failed"));
    EXPECT_FALSE(pRequest->IsOrphaned());
    // Orphaning frees it (the address sanitizer sees a leak or a second free).
    helper.Reset();
    EXPECT_FALSE(helper.IsResolving());
}

TEST_F(ResolveCWProductRefTest, ResetAndDestructionOrphanAnOutstandingRequest)
{
    StallProduct(300);
    auto spPlan = MakePlan();
    {
        CChangePlanHelper_ResolveCWProductRef helper;
        ASSERT_TRUE(helper.Execute(spPlan.get(), Ref()));
        ASSERT_TRUE(helper.IsResolving());
        helper.Reset();
        EXPECT_FALSE(helper.IsResolving());
        EXPECT_EQ(nullptr, helper.GetCWProduct());
        ASSERT_TRUE(helper.Execute(spPlan.get(), Ref()));
        ASSERT_TRUE(helper.IsResolving());
    }
    // Both orphans are freed by the client when it is done with them (the sanitizer sees leaks),
    // and the client goes on with later requests.
    EXPECT_NE(nullptr, FetchProduct(*spPlan));
}

TEST_F(ResolveCWProductRefTest, RefusedArguments)
{
    auto spPlan = PlanWithProduct();
    CChangePlanHelper_ResolveCWProductRef helper;
    EXPECT_FALSE(helper.Execute(nullptr, Ref()));
    EXPECT_FALSE(helper.StartResolving(nullptr, Ref()));
    EXPECT_FALSE(helper.UpdateResolving(spPlan.get(), Ref()));
    EXPECT_TRUE(m_log.Has("m_pReqResolveProduct is NULL"));
    EXPECT_FALSE(helper.FinishResolving(spPlan.get()));
    EXPECT_TRUE(m_log.Has("Handed in NULL pChangePlan"));
}

} // namespace
