/*
 * Tests for the change petitions that ask the content librarian to install, repair or play a
 * product, add a save, or install local archives. Each kind maps to a plan type number and a
 * product-ref key. Saves are keyed per folder, and archive folders by their path once links and
 * ".." are resolved. A petition copies a status in and marks a poll when that status is read.
 * UpdateChangePlan hands proxy credentials to a plan waiting for them and sets authorization and
 * force update, which later petitions do not clear. A null librarian or plan is refused with a log
 * line.
 */
#include "quillmoor/librarian/CChangePetition.h"

#include "krcommon/CKRString.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "support/CTestChangePlan.h"
#include "support/LogCapture.h"
#include "support/SteppingClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const CCWProductRef REF = CCWProductRef::CreateRelease("Alpha", CQMVersion("1.0"));
// The connect data carries proxy credentials, so the tests can check that they reach a waiting
// plan.
const CCWConnectData CONNECT("warehouse.test", 8080, CProxyCredentials("user", "secret"));

// Only the folder varies between calls, so saves built from it differ in their folder alone.
CSavePlayableDesc SaveIn(const CKRString& strFolder)
{
    const CPlayableDesc objPlayable("Alpha", CQMVersion("1.0"), "hash", "owner", PLAYABLE_TYPE_SAVE, "save one",
                                    CQMVersion("2"));
    return CSavePlayableDesc(objPlayable, "", "", "", strFolder, {}, "en", "name", "desc");
}

// An install plan made directly: its own Create makes one only once the plan is built.
struct InstallPlan final : CLibrarianChangePlan_InstallCWProductRef
{
    // A null librarian, empty address and port 0 are all the constructor is given; this test uses
    // only UpdateChangePlan and the plan's getters.
    InstallPlan() : CLibrarianChangePlan_InstallCWProductRef(nullptr, "", 0, REF) {}
};

// One row per petition kind: how to make it, its expected plan type and key, and whether joining a
// plan authorizes it.
struct Kind
{
    const char* szName;
    std::function<std::unique_ptr<CChangePetition>()> fnMake;
    int nPlanType;
    CCWProductRef objKey;
    bool bCarriesConnectData;
    bool bAuthorizes;
};

const std::vector<Kind>& Kinds()
{
    // A status petition and an authorize petition for the same target share a plan type and key.
    // Install is 0 and keyed by REF, repair is 1 and keyed by the product alone, and play is 2.
    // Row 0, status of install, is used later as a petition that does not authorize.
    static const std::vector<Kind> s_vecKinds = {
        {"status of install",
         [] { return std::make_unique<CChangePetition_StatusOfInstallCWProductRef>(REF, CONNECT); }, 0, REF, true,
         false},
        {"authorize install",
         [] { return std::make_unique<CChangePetition_AuthorizeInstallCWProductRef>(REF, CONNECT, false); }, 0, REF,
         true, true},
        {"status of repair", [] { return std::make_unique<CChangePetition_StatusOfRepairProduct>("Alpha", CONNECT); },
         1, CCWProductRef::CreateProduct("Alpha"), true, false},
        {"authorize repair", [] { return std::make_unique<CChangePetition_AuthorizeRepairProduct>("Alpha", CONNECT); },
         1, CCWProductRef::CreateProduct("Alpha"), true, true},
        {"play", [] { return std::make_unique<CChangePetition_PlayCWProductRef>(REF, CONNECT); }, 2, REF, true, false},
    };
    return s_vecKinds;
}

TEST(ChangePetition, EachKindHasItsPlanMapAndKey)
{
    for (const Kind& rKind : Kinds())
    {
        SCOPED_TRACE(rKind.szName);
        const auto upPetition = rKind.fnMake();
        EXPECT_EQ(rKind.nPlanType, upPetition->GetChangePlanType());
        EXPECT_EQ(rKind.objKey, upPetition->GetProductRef());
        // A freshly made petition holds token -1.
        EXPECT_EQ(-1, upPetition->GetToken());
    }
    EXPECT_EQ(3, CChangePetition_AddSavePlayable(SaveIn("/saves/a")).GetChangePlanType());
    EXPECT_EQ(4, CChangePetition_InstallLocalArchives("", "/archives", false).GetChangePlanType());
}

TEST(ChangePetition, EachSaveFolderGetsItsOwnKey)
{
    const CChangePetition_AddSavePlayable objA(SaveIn("/saves/a"));
    // The same folder gives the same key and a different folder a different key, although the
    // playable name and version are equal. The key still yields the product name.
    EXPECT_EQ(objA.GetProductRef(), CChangePetition_AddSavePlayable(SaveIn("/saves/a")).GetProductRef());
    EXPECT_NE(objA.GetProductRef(), CChangePetition_AddSavePlayable(SaveIn("/saves/b")).GetProductRef());
    EXPECT_EQ(REF_TYPE_PLAYABLE_NAME_AND_VERSION, objA.GetProductRef().GetType());
    CKRString strProduct;
    ASSERT_TRUE(objA.GetProductRef().GetProductName(strProduct));
    EXPECT_EQ("Alpha", strProduct.ToStdString());
}

TEST(ChangePetition, ArchivesFoldersAreKeyedAfterTheirLinksAreResolved)
{
    TempDir objDir;
    std::filesystem::create_directories(objDir / "real");
    std::filesystem::create_directories(objDir / "other");
    // The link points at "real", so a key taken through it must match the key of "real".
    std::filesystem::create_directory_symlink(objDir / "real", objDir / "link");
    const auto fnKey = [](const std::filesystem::path& path, bool bWipe) {
        return CChangePetition_InstallLocalArchives("", CKRString(path.string()), bWipe).GetProductRef();
    };
    // The wipe flag plays no part in the key, so the call through the link passes true and still
    // matches.
    const CCWProductRef objReal = fnKey(objDir / "real", false);
    EXPECT_EQ(objReal, fnKey(objDir / "link", true));
    EXPECT_EQ(objReal, fnKey(objDir / "other" / ".." / "real", false));
    EXPECT_NE(objReal, fnKey(objDir / "other", false));
    // A folder that does not exist yet still has a key of its own.
    EXPECT_NE(objReal, fnKey(objDir / "missing", false));
    // Archive folders are keyed as product refs.
    EXPECT_EQ(REF_TYPE_PRODUCT, objReal.GetType());
}

TEST(ChangePetition, StatusIsCopiedInAndReadingItMarksThePoll)
{
    SteppingClock objClock;
    CChangePetition_PlayCWProductRef objPetition(REF, CONNECT);
    // GetStatus overwrites the status it is handed, so FINISHED becomes UNKNOWN on a new petition.
    CChangePlanStatus objStatus(CHANGE_STATE_FINISHED);
    ASSERT_TRUE(objPetition.GetStatus(objStatus));
    EXPECT_EQ(CHANGE_STATE_UNKNOWN, objStatus.GetState());

    ASSERT_TRUE(objPetition.UpdateStatus(CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)));
    objClock.Advance(3s);
    EXPECT_EQ(3s, objPetition.GetTimeSinceLastPoll());
    // Updating the status is not a poll; reading it is.
    ASSERT_TRUE(objPetition.GetStatus(objStatus));
    EXPECT_EQ(CHANGE_STATE_IN_PROGRESS, objStatus.GetState());
    EXPECT_EQ(0s, objPetition.GetTimeSinceLastPoll());
    objClock.Advance(1s);
    EXPECT_EQ(1s, objPetition.GetTimeSinceLastPoll());
}

TEST(ChangePetition, JoiningSetsAuthorizationAndHandsCredentialsToAWaitingPlan)
{
    for (const Kind& rKind : Kinds())
    {
        SCOPED_TRACE(rKind.szName);
        // The client's proxy host and realm are set, so the plan reports that it needs credentials
        // before any petition joins it.
        const auto spPlan = CTestChangePlan::Create(nullptr, "127.0.0.1", 1);
        const auto spClient = spPlan->GetCWClient();
        ASSERT_NE(nullptr, spClient);
        spClient->SetProxyAuthHostAndRealm("proxy.test", "realm");
        ASSERT_TRUE(spPlan->NeedsProxyCredentials());

        // Joining returns true and authorizes only for the authorize kinds. It passes the connect
        // data's credentials to the plan's client, after which the plan no longer waits.
        EXPECT_TRUE(rKind.fnMake()->UpdateChangePlan(spPlan));
        EXPECT_EQ(rKind.bAuthorizes, spPlan->IsAuthorized());
        EXPECT_FALSE(spPlan->NeedsProxyCredentials());
        CProxyCredentials objCredentials;
        ASSERT_TRUE(spClient->GetProxyCredentials(&objCredentials));
        EXPECT_EQ(CONNECT.GetProxyCredentials(), objCredentials);

        // A later status petition never takes the authorization back.
        EXPECT_TRUE(Kinds()[0].fnMake()->UpdateChangePlan(spPlan));
        EXPECT_EQ(rKind.bAuthorizes, spPlan->IsAuthorized());
    }
}

TEST(ChangePetition, APetitionWithoutCredentialsLeavesThePlanWaiting)
{
    const auto spPlan = CTestChangePlan::Create(nullptr, "127.0.0.1", 1);
    spPlan->GetCWClient()->SetProxyAuthHostAndRealm("proxy.test", "realm");
    // These connect data hold default credentials, so joining succeeds but leaves the plan
    // waiting.
    CChangePetition_StatusOfInstallCWProductRef objPetition(REF, CCWConnectData("warehouse.test", 8080, {}));
    EXPECT_TRUE(objPetition.UpdateChangePlan(spPlan));
    EXPECT_TRUE(spPlan->NeedsProxyCredentials());
    // A plan that waits for nothing makes no client for a petition.
    const auto spQuiet = CTestChangePlan::Create(nullptr, "127.0.0.1", 1);
    EXPECT_TRUE(objPetition.UpdateChangePlan(spQuiet));
    EXPECT_FALSE(spQuiet->NeedsProxyCredentials());
}

TEST(ChangePetition, ForceUpdateIsSetByAnAuthorizePetitionAndNeverCleared)
{
    struct LevelFifteen
    {
        // The saved level is restored by the destructor, also when an assertion ends the test
        // early.
        int nSaved = QUILLMOOR.GetMaxOutputLogLevel();
        LevelFifteen() { QUILLMOOR.SetMaxOutputLogLevel(15); }
        ~LevelFifteen() { QUILLMOOR.SetMaxOutputLogLevel(nSaved); }
    } objLevel;
    // The level is raised before the capture starts, so the "Force update" lines are emitted and
    // can be found.
    LogCapture objLog;
    const auto spPlan = std::make_shared<InstallPlan>();
    EXPECT_TRUE(CChangePetition_AuthorizeInstallCWProductRef(REF, CONNECT, false).UpdateChangePlan(spPlan));
    EXPECT_TRUE(objLog.Has("Force update: 0"));
    EXPECT_FALSE(spPlan->GetForceUpdate());
    EXPECT_TRUE(spPlan->IsAuthorized());
    // Only an authorize petition with true sets force update. A later false authorize and a status
    // petition leave it and the authorization set.
    EXPECT_TRUE(CChangePetition_AuthorizeInstallCWProductRef(REF, CONNECT, true).UpdateChangePlan(spPlan));
    EXPECT_TRUE(objLog.Has("Force update: 1"));
    EXPECT_TRUE(spPlan->GetForceUpdate());
    EXPECT_TRUE(CChangePetition_AuthorizeInstallCWProductRef(REF, CONNECT, false).UpdateChangePlan(spPlan));
    EXPECT_TRUE(CChangePetition_StatusOfInstallCWProductRef(REF, CONNECT).UpdateChangePlan(spPlan));
    EXPECT_TRUE(spPlan->GetForceUpdate());
    EXPECT_TRUE(spPlan->IsAuthorized());
}

TEST(ChangePetition, NoPlanIsMadeWithoutALibrarianAndAnEmptyPlanIsRefused)
{
    // Covers every kind, including add-save and local archives, which are not in Kinds().
    std::vector<std::unique_ptr<CChangePetition>> vecPetitions;
    for (const Kind& rKind : Kinds())
        vecPetitions.push_back(rKind.fnMake());
    vecPetitions.push_back(std::make_unique<CChangePetition_AddSavePlayable>(SaveIn("/saves/a")));
    vecPetitions.push_back(std::make_unique<CChangePetition_InstallLocalArchives>("", "/archives", false));
    for (const auto& upPetition : vecPetitions)
    {
        LogCapture objLog;
        // A null librarian gives nullptr and a null plan gives false. Each failure logs the name
        // of the null parameter.
        EXPECT_EQ(nullptr, upPetition->CreateChangePlan(nullptr));
        EXPECT_TRUE(objLog.Has("Handed in NULL pLibrarian"));
        EXPECT_FALSE(upPetition->UpdateChangePlan(nullptr));
        EXPECT_TRUE(objLog.Has("Handed in NULL spChangePlan"));
    }
}

} // namespace
