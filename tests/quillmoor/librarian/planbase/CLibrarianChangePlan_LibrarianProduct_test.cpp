/*
 * Tests how the plan base loads a product through the librarian, using a bare subclass whose Reset
 * does nothing. The fixture writes an installed product with two releases, the later one with an
 * extension path, before each test. The tests cover the librarian sharing one loaded object per
 * product and retrying blocked ones, and a plan marked blocked by another librarian or by a legacy
 * write lock. They also check that the warehouse product must carry the loaded product's name and
 * is set once, and how a save product is reduced to its own layers and given the installed version
 * and extension.
 */
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

#include "../products/LibrarianProductFixture.h"
#include "quillmoor/services/CReaderWriterLock.h"

#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// The plan base alone, with nothing of its own to reset.
class BarePlan : public CLibrarianChangePlan
{
public:
    explicit BarePlan(CContentLibrarian* pLibrarian) : CLibrarianChangePlan(pLibrarian, "", 0, "") {}
    ~BarePlan() = default;
    // The base needs a Reset; this plan has nothing of its own to clear.
    void Reset() override {}
};

// Release 1.0 and release 2.0 share the base layer; only 2.0 carries the extension path bin/game.
const std::string INSTALLED = ReleaseXml("1.0", LayerXml("base", 'a') + PlayableXml("Main", '1', {"base"})) +
                              "<release version=\"2.0\"><extension-path>bin/game</extension-path>" +
                              LayerXml("base", 'a') + PlayableXml("Next", '2', {"base"}) + "</release>";

class PlanProducts : public LibrarianProductTest
{
protected:
    void SetUp() override { WriteProduct(INSTALLED); }
    const unsigned m_uiFlags = CProduct::LOAD_CONTINUE_ON_ERROR;

    // The load goes through but finds the product held: the plan is blocked for that reason,
    // says so in the log and keeps no product.
    static void ExpectLoadBlocked(BarePlan& rPlan, const std::string& strLogged, ChangeBlockedReason eReason)
    {
        LogCapture capture;
        // The load call itself succeeds; the block shows only in the plan's status and in the
        // missing product.
        EXPECT_TRUE(rPlan.DoLoadLibrarianProduct("Alpha", CProduct::LOAD_CONTINUE_ON_ERROR));
        EXPECT_TRUE(capture.Has(strLogged)) << capture.Dump();
        EXPECT_FALSE(rPlan.GetLibrarianProduct());
        EXPECT_EQ(rPlan.GetStatus().GetState(), CHANGE_STATE_BLOCKED);
        EXPECT_EQ(rPlan.GetStatus().GetBlockedReason(), eReason);
    }
};

} // namespace

TEST_F(PlanProducts, TheLibrarianSharesOneLoadedObjectPerProductAndRetriesBlockedOnes)
{
    std::shared_ptr<CLibrarianProduct> spFirst;
    std::shared_ptr<CLibrarianProduct> spSecond;
    ASSERT_TRUE(m_librarian.LoadProduct(spFirst, "Alpha", m_uiFlags));
    ASSERT_TRUE(m_librarian.LoadProduct(spSecond, "Alpha", m_uiFlags));
    // Both loads return the same object.
    EXPECT_EQ(spFirst, spSecond);
    EXPECT_EQ(spFirst->GetLoadResult(), PRODUCT_LOAD_RESULT_LOADED);
    spFirst.reset();
    spSecond.reset();
    // Once both holders drop the product, the lock file is gone.
    EXPECT_FALSE(fs::exists(m_pathLockFile));

    // A blocked product is not remembered: the next load tries again.
    auto pLegacy = std::make_unique<CReaderWriterLock>(fs_path_text(m_pathProduct / "product.xml"));
    // A write lock on product.xml stands for the old lock.
    ASSERT_EQ(pLegacy->AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    std::shared_ptr<CLibrarianProduct> spBlocked;
    ASSERT_TRUE(m_librarian.LoadProduct(spBlocked, "Alpha", m_uiFlags));
    EXPECT_EQ(spBlocked->GetLoadResult(), PRODUCT_LOAD_RESULT_BLOCKED_BY_LEGACY_LOCK);
    spBlocked.reset();
    pLegacy.reset();
    // The blocked object was not kept, so this load tries again and now succeeds.
    ASSERT_TRUE(m_librarian.LoadProduct(spFirst, "Alpha", m_uiFlags));
    EXPECT_EQ(spFirst->GetLoadResult(), PRODUCT_LOAD_RESULT_LOADED);

    // A name that climbs out of the products folder is refused, and the output is left empty.
    EXPECT_FALSE(m_librarian.LoadProduct(spSecond, "../Alpha", m_uiFlags));
    EXPECT_FALSE(spSecond);
}

TEST_F(PlanProducts, ABlockedLoadMarksThePlanBlockedAndKeepsNoProduct)
{
    const auto pOther = OtherLibrarian(m_librarian);
    ASSERT_TRUE(pOther->Holds());
    {
        BarePlan objPlan(&m_librarian);
        ExpectLoadBlocked(objPlan, "Blocked by another librarian: 'Alpha'", BLOCKED_BY_ANOTHER_LIBRARIAN);
        // The blocked status names the process holding the product.
        EXPECT_EQ(objPlan.GetStatus().GetBlockingLibrarianPID(), pOther->Pid());
    }
    // The other librarian goes, so the next block can come only from the legacy lock.
    pOther->Kill();

    auto pLegacy = std::make_unique<CReaderWriterLock>(fs_path_text(m_pathProduct / "product.xml"));
    ASSERT_EQ(pLegacy->AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    BarePlan objPlan(&m_librarian);
    ExpectLoadBlocked(objPlan, "Blocked by old quillmoor: 'Alpha'", BLOCKED_BY_OLD_QUILLMOOR);

    // Once the lock is gone the same plan loads.
    pLegacy.reset();
    WarehouseProduct objProduct;
    objProduct.Release("2.0").Layer("base", Hash('a')).Playable("Next", '2', {"base"});
    // SetCWProduct loads the product again now that the lock is gone, which this blocked plan
    // needs.
    ASSERT_TRUE(objPlan.SetCWProduct(objProduct.Get()));
    ASSERT_TRUE(objPlan.GetLibrarianProduct());
    EXPECT_EQ(objPlan.GetCWProduct(), objProduct.Get());
}

TEST_F(PlanProducts, TheWarehouseProductMustNameTheLoadedProductAndIsSetOnce)
{
    BarePlan objPlan(&m_librarian);
    ASSERT_TRUE(objPlan.DoLoadLibrarianProduct("Alpha", CProduct::LOAD_CONTINUE_ON_ERROR));
    WarehouseProduct objOther;
    objOther.Get()->SetName("Beta");
    LogCapture capture;
    // The warehouse product is named Beta while Alpha is loaded, so it is refused.
    EXPECT_FALSE(objPlan.SetCWProduct(objOther.Get()));
    EXPECT_TRUE(capture.Has("m_spLibrarianProduct->GetName() == spCWProduct->GetName() is false")) << capture.Dump();

    WarehouseProduct objProduct;
    objProduct.Release("2.0").Layer("base", Hash('a')).Playable("Next", '2', {"base"});
    ASSERT_TRUE(objPlan.SetCWProduct(objProduct.Get()));
    // Setting the warehouse product also gives it the installed product's directory.
    EXPECT_EQ(objProduct.Get()->GetProductDirectory(), fs_path_text(m_pathProduct));
    // A second warehouse product is refused; the first one stays.
    EXPECT_FALSE(objPlan.SetCWProduct(WarehouseProduct().Get()));
    EXPECT_TRUE(capture.Has("m_spCWProduct == 0 is false")) << capture.Dump();
    EXPECT_EQ(objPlan.GetCWProduct(), objProduct.Get());
}

TEST_F(PlanProducts, ASaveKeepsOnlyItsSaveLayersAndTakesTheInstalledReleasesVersionAndExtension)
{
    BarePlan objPlan(&m_librarian);
    WarehouseProduct objSave;
    objSave.Release("1.5").Layer("save", Hash('s')).Layer("base", Hash('a')).Playable("Slot", '7', {"save", "base"},
                                                                                       PLAYABLE_TYPE_SAVE);
    LogCapture capture;
    ASSERT_TRUE(objPlan.SetCWProduct(objSave.Get())) << capture.Dump();
    ASSERT_EQ(objSave.Get()->GetReleases().size(), 1u);
    const auto spRelease = objSave.Get()->GetReleases().front();
    // Version 2.0 and extension bin/game both come from the installed 2.0 release, replacing the
    // save's 1.5.
    EXPECT_EQ(spRelease->GetVersion(), CQMVersion(CKRString("2.0")));
    EXPECT_EQ(spRelease->GetExtension(), "bin/game");
    EXPECT_TRUE(capture.Has("Changing extension in CW product from '' to 'bin/game'")) << capture.Dump();
    ASSERT_EQ(spRelease->GetLayers().size(), 1u);
    // Of the save playable's two layers, only "save" is kept.
    EXPECT_EQ(spRelease->GetLayers().front()->GetName(), "save");
}
