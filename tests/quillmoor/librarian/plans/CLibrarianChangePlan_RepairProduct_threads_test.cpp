// The repair plan through an in-process librarian: content installed from the test warehouse and
// the nginx HTTPS chunk server, then repair petitions added and followed as a client follows them,
// the librarian's main loop passed by hand.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"
#include "support/AddressText.h"

#include "krcommon/AddressForLog.h"
#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/protocol/CCWConnectData.h"

#include "InstallBench.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using InstallPlan = CLibrarianChangePlan_InstallCWProductRef;
using RepairPlan = CLibrarianChangePlan_RepairProduct;

class RepairPlanTest : public InstallBench
{
protected:
    // Installs what the warehouse names by that reference, with a plan of its own that is gone
    // afterwards, so the repair loads the product itself.
    void Install(const CCWProductRef& rRef)
    {
        auto spPlan = InstallPlan::Create(m_spLibrarian.get(), "127.0.0.1", m_warehouse.Port(), rRef);
        ASSERT_NE(nullptr, spPlan);
        spPlan->AuthorizeChangePlan();
        ASSERT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spPlan, {CHANGE_STATE_FINISHED})) << m_log.Dump();
    }
    static CCWProductRef PlayableRef(const std::string& strHash)
    {
        return CCWProductRef::CreatePlayableHash(PRODUCT, K(strHash));
    }

    // A status petition, or an authorize one, for the product; its token.
    std::int32_t Petition(bool bAuthorize, const std::string& strProduct = PRODUCT)
    {
        const CCWConnectData objConnect(CKRString("127.0.0.1"), m_warehouse.Port(), CProxyCredentials());
        std::int32_t nToken = -1;
        if (bAuthorize)
            EXPECT_TRUE(m_spLibrarian->PetitionAuthorizeRepairProduct(&nToken, K(strProduct), objConnect));
        else
            EXPECT_TRUE(m_spLibrarian->PetitionStatusOfRepairProduct(&nToken, K(strProduct), objConnect));
        return nToken;
    }
    CChangePlanStatus Status(std::int32_t nToken)
    {
        CChangePlanStatus objStatus;
        EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nToken, &objStatus));
        return objStatus;
    }
    // One pass of each librarian thread, then the petition's status.
    CChangePlanStatus PassAndStatus(std::int32_t nToken)
    {
        EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
        EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
        return Status(nToken);
    }
    // Passes until the petition shows the state (or ERROR); the last status. Every state shown
    // on the way goes into m_setSeen.
    CChangePlanStatus WaitForState(std::int32_t nToken, ChangeState eState)
    {
        CChangePlanStatus objStatus;
        WaitFor(
            [&]
            {
                objStatus = PassAndStatus(nToken);
                m_setSeen.insert(objStatus.GetState());
                return objStatus.GetState() == eState || objStatus.GetState() == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        return objStatus;
    }
    std::shared_ptr<RepairPlan> RepairPlanOf(const std::string& strProduct = PRODUCT) const
    {
        const auto& rMap = m_spLibrarian->GetChangePlans(CHANGE_PLAN_TYPE_REPAIR);
        const auto it = rMap.find(CCWProductRef::CreateProduct(K(strProduct)));
        return it == rMap.end() ? nullptr : std::dynamic_pointer_cast<RepairPlan>(it->second);
    }
    // A librarian without plans, over the same content folder.
    void NewLibrarian()
    {
        m_spLibrarian.reset();
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(Text(ContentDir())));
        ASSERT_NE(nullptr, m_spLibrarian);
    }
    // Read once the log holds nAtLeast lines: nginx writes a fetch's line only after its
    // response has gone out, so a fetch the plan is done with may not be there yet.
    std::vector<std::string> ChunkPaths(std::size_t nAtLeast = 0) const
    {
        std::vector<std::string> vecPaths;
        for (const AccessLine& rLine : m_nginx.AccessLogOf(nAtLeast))
            vecPaths.push_back(rLine.strPath);
        return vecPaths;
    }
    static std::string PlayableTarget(const std::string& strHash)
    {
        return "/playable/" + std::string(PRODUCT) + "/" + strHash;
    }

    MadeLayer m_base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    std::set<ChangeState> m_setSeen;
};

// What was damaged, what the hashed diff costs it at, and the content afterwards.
TEST_F(RepairPlanTest, DamagedContentIsCostedByItsHashesAndRestoredOnlyOnceAuthorized)
{
    Publish("1.0", {m_base});
    Install(Pointer());
    const std::string strPlayable = ContentMaker::PlayableHash(PRODUCT, "1.0");
    const MadeChunk& rDamaged = m_base.vecChunks[1];
    const MadeFile& rDamagedFile = rDamaged.vecFiles[0];
    const fs::path pathDamaged = LayerDir(m_base) / rDamagedFile.strPath;
    const fs::path pathExtra = LayerDir(m_base) / "data" / "extra.bin";
    const std::string strExtra(1234, 'x');
    const struct
    {
        const char* szName;
        std::function<void()> fnDamage;
        CChangeCost objCost;
        std::vector<std::string> vecFetched;
    } aCases[] = {
        {"intact", [] {}, {}, {}},
        {"overwritten with other bytes of the same size",
         [&]
         {
             std::ofstream(pathDamaged, std::ios::binary | std::ios::trunc)
                 << std::string(rDamagedFile.strContent.size(), '!');
         },
         {rDamaged.strArchive.size(), rDamaged.uSize, 0},
         {"/" + std::string(PRODUCT) + "/" + rDamaged.strHash}},
        {"an extra file in the layer",
         [&]
         {
             fs::create_directories(pathExtra.parent_path());
             std::ofstream(pathExtra, std::ios::binary) << strExtra;
         },
         {0, 0, strExtra.size()}, {}},
    };
    // The install fetched each chunk of the layer; each repair adds its own fetches.
    std::size_t nFetchedSoFar = m_base.vecChunks.size();
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        NewLibrarian();
        rCase.fnDamage();
        const std::vector<std::string> vecFetchedBefore = ChunkPaths(nFetchedSoFar);
        const int nPlayableAsked = m_warehouse.CountRequests(PlayableTarget(strPlayable));
        LogCapture log;

        m_setSeen.clear();
        const std::int32_t nStatus = Petition(false);
        const bool bZero = rCase.objCost == CChangeCost();
        const CChangePlanStatus objCosted =
            WaitForState(nStatus, bZero ? CHANGE_STATE_FINISHED : CHANGE_STATE_READY_TO_START);
        ASSERT_EQ(bZero ? CHANGE_STATE_FINISHED : CHANGE_STATE_READY_TO_START, objCosted.GetState()) << m_log.Dump();
        EXPECT_EQ(rCase.objCost, objCosted.GetCost());
        // A repair with nothing to do never waits for a go-ahead.
        EXPECT_EQ(!bZero, m_setSeen.count(CHANGE_STATE_READY_TO_START) == 1);
        EXPECT_EQ(nPlayableAsked + 1, m_warehouse.CountRequests(PlayableTarget(strPlayable)));
        auto spPlan = RepairPlanOf();
        ASSERT_NE(nullptr, spPlan);
        const CapturedLogLine* pCreated = log.Find(AddressText(spPlan.get()) + ": " + PRODUCT);
        ASSERT_NE(nullptr, pCreated) << log.Dump();
        EXPECT_EQ(7, pCreated->nLevel);
        EXPECT_EQ("Quillmoor", pCreated->strChannel);
        EXPECT_TRUE(spPlan->GetStatus().GetNewPlayableHash().empty());
        if (!bZero)
        {
            // Without a go-ahead nothing moves.
            for (int nPass = 0; nPass < 5; ++nPass)
                EXPECT_EQ(CHANGE_STATE_READY_TO_START, PassAndStatus(nStatus).GetState());
            EXPECT_EQ(vecFetchedBefore, ChunkPaths());
            const std::int32_t nAuthorize = Petition(true);
            ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(nAuthorize, CHANGE_STATE_FINISHED).GetState())
                << m_log.Dump();
            EXPECT_EQ(CHANGE_STATE_FINISHED, Status(nStatus).GetState());
        }
        nFetchedSoFar = vecFetchedBefore.size() + rCase.vecFetched.size();
        std::vector<std::string> vecFetched = ChunkPaths(nFetchedSoFar);
        vecFetched.erase(vecFetched.begin(), vecFetched.begin() + static_cast<long>(vecFetchedBefore.size()));
        EXPECT_EQ(rCase.vecFetched, vecFetched);
        ExpectLayerFiles(LayerDir(m_base), m_base);
        EXPECT_FALSE(fs::exists(pathExtra));
        // Finished stays finished.
        EXPECT_EQ(CHANGE_STATE_FINISHED, PassAndStatus(nStatus).GetState());
        EXPECT_EQ(spPlan, RepairPlanOf());
    }
}

TEST_F(RepairPlanTest, AProductWithoutPlayablesFinishesAtOnceWithoutTheWarehouse)
{
    Publish("1.0", {m_base});
    const std::int32_t nToken = Petition(false, "nothing-here");
    EXPECT_EQ(CHANGE_STATE_FINISHED, PassAndStatus(nToken).GetState()) << m_log.Dump();
    EXPECT_TRUE(m_warehouse.Requests().empty());
    EXPECT_EQ(nullptr, RepairPlanOf("nothing-here")->GetCWProduct());
}

TEST_F(RepairPlanTest, APlayableTheWarehouseDoesNotKnowEndsTheRepairInError)
{
    Publish("1.0", {m_base});
    Install(Pointer());
    const std::string strTarget = PlayableTarget(ContentMaker::PlayableHash(PRODUCT, "1.0"));
    m_warehouse.SetRoute(strTarget, {404, "unknown"});
    NewLibrarian();
    LogCapture log;
    const std::int32_t nToken = Petition(true);
    EXPECT_EQ(CHANGE_STATE_ERROR, WaitForState(nToken, CHANGE_STATE_FINISHED).GetState());
    EXPECT_TRUE(log.Has("Call ResolvePlayables() failed")) << log.Dump();
    EXPECT_LE(1, m_warehouse.CountRequests(strTarget));
    EXPECT_EQ(m_base.vecChunks.size(), ChunkPaths(m_base.vecChunks.size()).size());
}

// Saves are loaded with the product and asked of the warehouse like every other playable.
TEST_F(RepairPlanTest, ASaveTheWarehouseDoesNotKnowEndsTheRepairInError)
{
    Publish("1.0", {m_base});
    Install(Pointer());
    const std::string strRunning = ContentMaker::PlayableHash(PRODUCT, "1.0");
    const fs::path pathSave = ContentDir() / ".TempSaveLayers" / "session";
    fs::create_directories(pathSave);
    std::ofstream(pathSave / "slot.sav", std::ios::binary) << "saved state";
    const CPlayableDesc objPlayable(K(PRODUCT), CQMVersion(CKRString("1.0")), CKRString(), CKRString("tk"),
                                    PLAYABLE_TYPE_SAVE, CKRString("slot1"), CQMVersion(CKRString("1.0")));
    const CSavePlayableDesc objSave(objPlayable, CKRString(), K(strRunning), K(strRunning), Text(pathSave),
                                    {Text(LayerDir(m_base))}, CKRString("en"), CKRString("save"), CKRString("A save"));
    std::int32_t nSave = -1;
    ASSERT_TRUE(m_spLibrarian->AddPetition(&nSave, new CChangePetition_AddSavePlayable(objSave)));
    const CChangePlanStatus objSaved = WaitForState(nSave, CHANGE_STATE_FINISHED);
    ASSERT_EQ(CHANGE_STATE_FINISHED, objSaved.GetState()) << m_log.Dump();
    const std::string strSave = objSaved.GetNewPlayableHash().ToStdString();
    NewLibrarian();

    const int nRunningAsked = m_warehouse.CountRequests(PlayableTarget(strRunning));
    const std::int32_t nToken = Petition(false);
    EXPECT_EQ(CHANGE_STATE_ERROR, WaitForState(nToken, CHANGE_STATE_READY_TO_START).GetState()) << m_log.Dump();
    EXPECT_LE(1, m_warehouse.CountRequests(PlayableTarget(strSave)));
    // The playable that was answered is not asked for again while the save is retried.
    EXPECT_EQ(nRunningAsked + 1, m_warehouse.CountRequests(PlayableTarget(strRunning)));
}

// Two playables of one release version sharing a layer: each is asked for, and the answers are
// merged into one release holding both, the shared layer once.
TEST_F(RepairPlanTest, PlayablesOfOneReleaseAreMergedIntoOneProduct)
{
    const MadeLayer art = ContentMaker::GenerateLayer("art", 2, 1, 2, 2000);
    const MadeLayer extra = ContentMaker::GenerateLayer("extra", 3, 1, 1, 2000);
    const std::string strHashA = ContentMaker::Sha256Hex("a");
    const std::string strHashB = ContentMaker::Sha256Hex("b");
    Publish("1.0", {m_base, art, extra});
    const auto Document = [&](const std::string& strHash, const std::string& strName, const MadeLayer& rOwn)
    {
        std::string strDoc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<product name=\"prod\">\n"
                             "  <release version=\"1.0\">\n";
        for (const MadeLayer* pLayer : {static_cast<const MadeLayer*>(&m_base), &rOwn})
            strDoc += "    <layer name=\"" + pLayer->strName + "\" hash=\"" + pLayer->strHash + "\" size=\"" +
                      std::to_string(pLayer->uSize) + "\"/>\n";
        strDoc += "    <playable hash=\"" + strHash + "\" owner=\"tk\" type=\"standard\" name=\"" + strName +
                  "\" version=\"1.0\">\n      <layer name=\"base\"/>\n      <layer name=\"" + rOwn.strName +
                  "\"/>\n    </playable>\n  </release>\n</product>\n";
        return strDoc;
    };
    m_warehouse.SetRoute(PlayableTarget(strHashA), {200, Document(strHashA, "first", art)});
    m_warehouse.SetRoute(PlayableTarget(strHashB), {200, Document(strHashB, "second", extra)});
    Install(PlayableRef(strHashA));
    Install(PlayableRef(strHashB));
    NewLibrarian();

    const std::int32_t nToken = Petition(false);
    const CChangePlanStatus objStatus = WaitForState(nToken, CHANGE_STATE_FINISHED);
    ASSERT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState()) << m_log.Dump();
    EXPECT_EQ(CChangeCost(), objStatus.GetCost());
    // Once for its install, once for the repair.
    EXPECT_EQ(2, m_warehouse.CountRequests(PlayableTarget(strHashA)));
    EXPECT_EQ(2, m_warehouse.CountRequests(PlayableTarget(strHashB)));
    auto spPlan = RepairPlanOf();
    ASSERT_NE(nullptr, spPlan);
    const std::shared_ptr<CProduct> spMerged = spPlan->GetCWProduct();
    ASSERT_NE(nullptr, spMerged);
    EXPECT_EQ(PRODUCT, spMerged->GetName().ToStdString());
    std::set<std::string> setLayers;
    for (const auto& rEntry : spMerged->GetLayers())
        setLayers.insert(rEntry.first.ToStdString());
    EXPECT_EQ((std::set<std::string> {m_base.strHash, art.strHash, extra.strHash}), setLayers);
    ASSERT_EQ(1u, spMerged->GetReleases().size());
    const auto& spRelease = spMerged->GetReleases()[0];
    EXPECT_EQ(3u, spRelease->GetLayers().size());
    std::set<std::string> setPlayables;
    for (const auto& spPlayable : spRelease->GetPlayables())
        setPlayables.insert(spPlayable->GetName().ToStdString());
    EXPECT_EQ((std::set<std::string> {"first", "second"}), setPlayables);
}

// Names that are not one folder inside the content folder make no plan, and nothing is written.
TEST_F(RepairPlanTest, AProductNameThatIsNotOneFolderIsRefused)
{
    const char* const aszNames[] = {"", ".", "..", "a/b", "../prod", "a\\b", "bell\a"};
    for (const char* szName : aszNames)
    {
        SCOPED_TRACE(szName);
        const std::int32_t nToken = Petition(true, szName);
        EXPECT_EQ(CHANGE_STATE_ERROR, PassAndStatus(nToken).GetState());
        EXPECT_EQ(nullptr, RepairPlanOf(szName));
    }
    EXPECT_TRUE(fs::is_empty(ContentDir()));
    EXPECT_TRUE(m_warehouse.Requests().empty());
}

} // namespace
