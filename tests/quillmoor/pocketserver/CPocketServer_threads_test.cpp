// The pocket server's status machine: the download on the petition thread, the launch on the
// passes, the commands' operations, stop and exit, against the test extension.
#include "quillmoor/pocketserver/CPocketServer.h"

#include "PocketServerFixture.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "support/peers/PeerProcess.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <thread>

namespace {

using Statuses = std::vector<std::string>;

// Counts exact matches only; HasSubstring is used elsewhere when a partial match is wanted.
std::size_t Count(const std::vector<std::string>& vecTexts, const std::string& strText)
{
    return static_cast<std::size_t>(std::count(vecTexts.begin(), vecTexts.end(), strText));
}

class PocketServerTest : public PocketServerFixture
{
};

} // namespace

TEST(PocketServerCreate, RefusedWithoutLibrarianOrMemcached)
{
    LogCapture capture;
    FakeMemcached memcached;
    EXPECT_FALSE(CPocketServer::Create(nullptr, CKRString(memcached.Address())));
    EXPECT_TRUE(capture.Has("Handed in NULL spLibrarian"));
    const std::string strAddress = "127.0.0.1:" + std::to_string(PeerProcess::FreePort());
    // A free port has no memcached behind it, so creation fails while connecting.
    EXPECT_FALSE(CPocketServer::Create(std::make_shared<CRecordingLibrarian>(), CKRString(strAddress)));
    EXPECT_TRUE(capture.Has("Pocket server failed to connect to memcache at address " + strAddress)) << capture.Dump();
    // The retry count and request delay are checked as constants because
    // ALibrarianThatKeepsFailingEndsInFailed counts calls against them.
    EXPECT_EQ(12, CPocketServer::MAX_LIBRARIAN_RETRY_COUNT);
    EXPECT_EQ(std::chrono::seconds(3), CPocketServer::TIME_REQUEST_DELAY);
}

TEST_F(PocketServerTest, StartAndDownload)
{
    // Two in-progress statuses and then a finished one: polling stops at the finished status,
    // giving three RequestPetitionStatus calls.
    m_spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS),
                                   CChangePlanStatus(CHANGE_STATE_IN_PROGRESS),
                                   CChangePlanStatus(CHANGE_STATE_FINISHED)});
    ASSERT_TRUE(m_spServer->StartPocket(StartInfo()));
    EXPECT_EQ(POCKET_SERVER_STATUS_DOWNLOADING, m_spServer->GetStatus());
    EXPECT_EQ((Statuses {"DOWNLOADING"}), m_gateway.Statuses());
    // Again: only logged.
    EXPECT_TRUE(m_spServer->StartPocket(StartInfo("other")));
    EXPECT_TRUE(m_capture.Has("Already running a pocket."));
    EXPECT_EQ("prod", m_spServer->GetStartInfo().GetProductName().ToStdString());
    EXPECT_EQ((Statuses {"DOWNLOADING"}), m_gateway.Statuses());

    ASSERT_TRUE(PassUntil(POCKET_SERVER_STATUS_DOWNLOADED)) << m_capture.Dump();
    // Only one download thread is started, even though StartPocket was called twice.
    EXPECT_EQ(1u, Count(m_capture.Texts(), "Starting download thread."));
    const auto vecPetitions = m_spLibrarian->GetCalls("PetitionAuthorizeInstallCWProductRef");
    ASSERT_EQ(1u, vecPetitions.size());
    EXPECT_NE(std::string::npos, vecPetitions[0].strText.find(HASH)) << vecPetitions[0].strText;
    EXPECT_NE(std::string::npos, vecPetitions[0].strText.find(PRODUCT));
    EXPECT_TRUE(vecPetitions[0].bFlag);
    EXPECT_EQ("cw.example", vecPetitions[0].objConnectData.GetCWHost().ToStdString());
    EXPECT_EQ(8080, vecPetitions[0].objConnectData.GetCWPort());
    // The finished status ends the polling.
    EXPECT_EQ(3u, m_spLibrarian->CountCalls("RequestPetitionStatus"));

    // One change per pass.
    ASSERT_TRUE(Pass());
    // The pass that leaves DOWNLOADED already reports LAUNCHING, but the pocket is only started,
    // with its log block, on the next pass.
    EXPECT_EQ((Statuses {"DOWNLOADING", "DOWNLOADED", "LAUNCHING"}), m_gateway.Statuses());
    EXPECT_FALSE(m_capture.Has("----- Starting Pocket -----"));
    ASSERT_TRUE(Pass());
    EXPECT_TRUE(m_capture.Has("----- Starting Pocket -----"));
}

TEST_F(PocketServerTest, ALibrarianThatKeepsFailingEndsInFailed)
{
    // Every petition fails, so the download thread runs through all its retries.
    m_spLibrarian->SetFailing("PetitionAuthorizeInstallCWProductRef", true);
    ASSERT_TRUE(m_spServer->StartPocket(StartInfo()));
    ASSERT_TRUE(Pass());
    // The download thread's callback sets FAILED after its retries.
    EXPECT_TRUE(WaitFor([&] { return m_gateway.Statuses().size() == 2; }));
    EXPECT_EQ(POCKET_SERVER_STATUS_FAILED, m_spServer->GetStatus());
    // Thirteen calls is one more than MAX_LIBRARIAN_RETRY_COUNT, which is 12.
    EXPECT_EQ(13u, m_spLibrarian->CountCalls("PetitionAuthorizeInstallCWProductRef"));
    EXPECT_EQ((Statuses {"DOWNLOADING", "FAILED"}), m_gateway.Statuses());
}

TEST_F(PocketServerTest, LaunchToReady)
{
    // The scripted game server values are consumed one per pass. The server stays LAUNCHING
    // through the first three and becomes READY on the fourth.
    ServerStatuses({0, 0, 0, 1});
    ASSERT_TRUE(m_spServer->StartPocket(StartInfo()));
    ASSERT_TRUE(PassUntil(POCKET_SERVER_STATUS_LAUNCHING));
    ASSERT_TRUE(Pass());
    const CRefPtr<CPocket> spPocket = m_spServer->GetPocket();
    const auto spQueue = m_spServer->GetOperationQueue();
    ASSERT_TRUE(spPocket) << m_capture.Dump();
    ASSERT_TRUE(spQueue);
    // The server and its pocket share one operation queue.
    EXPECT_EQ(spQueue, spPocket->GetOperationQueue());
    EXPECT_EQ("10.1.2.3:4711", spPocket->GetServerAddress().ToStdString());
    // Still starting: no second pocket or queue.
    ASSERT_TRUE(Pass());
    ASSERT_TRUE(Pass());
    EXPECT_EQ(POCKET_SERVER_STATUS_LAUNCHING, m_spServer->GetStatus());
    EXPECT_EQ(spPocket.Get(), m_spServer->GetPocket().Get());
    EXPECT_EQ(spQueue, m_spServer->GetOperationQueue());
    ASSERT_TRUE(Pass());
    EXPECT_EQ(POCKET_SERVER_STATUS_READY, m_spServer->GetStatus());
    EXPECT_EQ("p1", spPocket->GetPocketId().ToStdString());
    EXPECT_EQ(0u, X().nOpenOperations);
    EXPECT_EQ((Statuses {"DOWNLOADING", "DOWNLOADED", "LAUNCHING", "READY"}), m_gateway.Statuses());
    EXPECT_EQ(1u, Count(m_capture.Texts(), "----- Starting Pocket -----"));

    const std::vector<std::string> vecBlock = {
        "----- Starting Pocket -----", "Pocket ID:        p1",     "Product:          prod",
        "Release:          1.5",        "Playable Owner:   tk",     "Playable Type:    standard",
        "Playable Name:    main",       "Playable Version: 2.0",    "Playable Params:  -x 1",
        "Locale Name:      en",         "---------------------------"};
    const auto vecTexts = m_capture.Texts();
    const auto itStart = std::find(vecTexts.begin(), vecTexts.end(), vecBlock[0]);
    ASSERT_NE(vecTexts.end(), itStart);
    // The block must be the 11 consecutive lines from its header onward; std::min stops the range
    // at the end of the log if fewer lines follow.
    EXPECT_EQ(vecBlock, std::vector<std::string>(itStart, std::min(vecTexts.end(), itStart + 11)));
}

TEST_F(PocketServerTest, LaunchFailures)
{
    // Each row gives the product, hash and locale to start with, the extension's start result, the
    // only game server status it reports, and the log line that names the failing step.
    const struct
    {
        std::string strProduct;
        std::string strHash;
        std::string strLocale;
        bool bStartResult;
        std::int32_t nServerStatus;
        std::string strText;
    } aCases[] = {
        {"../prod", "", "en", true, 1, "Creation of spProduct failed"},
        {"missing", "", "en", true, 1, "Call spProduct->LoadProduct() failed"},
        {PRODUCT, "", "xx", true, 1, "Creation of spPocket failed"},
        {PRODUCT, "", "en", false, 1, "Call spPocket->StartServer() failed"},
        {PRODUCT, "", "en", true, 3, "Server failed to start."},
        // Not a save in the product's saves folder either: a hash that cannot name a folder is refused there.
        {PRODUCT, "../../x", "en", true, 1, "Call spProduct->LoadSavePlayableFromHash(rStrPlayableHash) failed"},
        {PRODUCT, std::string(64, 'b'), "en", true, 1,
         "Call spProduct->LoadSavePlayableFromHash(rStrPlayableHash) failed"},
    };
    for (const auto& rCase : aCases)
    {
        // Every case gets a fresh server, gateway record, log and extension state, so one case's
        // failure does not carry into the next.
        m_spServer.reset();
        ASSERT_TRUE(CreateServer(m_memcached.Address()));
        m_gateway.Clear();
        m_capture.Clear();
        // The test extension's shared state is reset through its exported QMTestExt_Reset.
        reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(m_pvLibrary, "QMTestExt_Reset"))();
        X().bStartResult = rCase.bStartResult;
        ServerStatuses({rCase.nServerStatus});
        ASSERT_TRUE(m_spServer->StartPocket(StartInfo(rCase.strProduct, rCase.strHash, rCase.strLocale)));
        // No case reaches READY; each one logs the failing step and a failed LaunchPocket, and
        // ends with FAILED sent to the peer.
        EXPECT_FALSE(PassUntil(POCKET_SERVER_STATUS_READY)) << rCase.strText;
        EXPECT_TRUE(m_capture.Has(rCase.strText)) << rCase.strText << "\n" << m_capture.Dump();
        EXPECT_TRUE(m_capture.Has("Call LaunchPocket() failed")) << rCase.strText;
        EXPECT_EQ("FAILED", m_gateway.Statuses().back());
    }
}

TEST_F(PocketServerTest, AnUnknownPlayableIsReportedToThePeer)
{
    // Saves kept with the user: the product is loaded with its saves, and the hash is not there.
    const int nSaved = CProduct::ms_eSavesLocation;
    // ms_eSavesLocation is static and shared by every CProduct, so its old value is saved and put
    // back after the start.
    CProduct::ms_eSavesLocation = CProduct::SAVES_IN_USER_DIR;
    const std::string strHash(64, 'c');
    ASSERT_TRUE(m_spServer->StartPocket(StartInfo(PRODUCT, strHash)));
    EXPECT_FALSE(PassUntil(POCKET_SERVER_STATUS_READY));
    CProduct::ms_eSavesLocation = nSaved;
    const std::string strError = "Couldn't find playable hash '" + strHash + "' in product.";
    const auto vecTexts = m_gateway.Texts();
    // The peer receives the missing-hash error exactly once.
    EXPECT_EQ(1u, Count(vecTexts, R"({"type":"pocket_error","description":")" + strError + "\"}")) << m_capture.Dump();
    EXPECT_TRUE(m_capture.Has("Server Error: " + strError));
    // With saves kept with the user, the hash is never looked up as a save.
    EXPECT_FALSE(m_capture.Has("Loading playable by hash: " + strHash));
    EXPECT_EQ("FAILED", m_gateway.Statuses().back());
}

TEST_F(PocketServerTest, WithSavesInTheProductFolderAnUnknownHashIsLookedForAsASave)
{
    const std::string strHash(64, 'd');
    ASSERT_TRUE(m_spServer->StartPocket(StartInfo(PRODUCT, strHash)));
    EXPECT_FALSE(PassUntil(POCKET_SERVER_STATUS_READY));
    EXPECT_TRUE(m_capture.Has("Loading playable by hash: " + strHash)) << m_capture.Dump();
    // A playable of the product itself is found without looking for a save.
    m_capture.Clear();
    ASSERT_TRUE(CreateServer(m_memcached.Address()));
    ASSERT_TRUE(StartToReady()) << m_capture.Dump();
    EXPECT_FALSE(m_capture.HasSubstring("Loading playable by hash"));
}

TEST_F(PocketServerTest, SessionsAndAttributes)
{
    // All four operations take the token or name under test as their string. Index i lines up with
    // astrErrors and astrCreation.
    const std::function<bool(CPocketServer&, const std::string&)> afnOperations[] = {
        [](CPocketServer& r, const std::string& s) { return r.AddUserSession(CKRString(s), CKRString("ann")); },
        [](CPocketServer& r, const std::string& s) { return r.RemoveUserSession(CKRString(s)); },
        [](CPocketServer& r, const std::string& s) { return r.SetServerAttribute(CKRString(s), CKRString("v")); },
        [](CPocketServer& r, const std::string& s)
        { return r.SetUserAttribute(CKRString(s), CKRString("attr"), CKRString("v")); },
    };
    const std::string astrErrors[] = {
        "Failed to join session token tok (name: ann) to session.",
        "Failed to remove session with token tok from pocket.",
        "Failed to set server attribute tok to 'v'.",
        "Failed to set user attribute attr for session tok to 'v'.",
    };
    // Setting a server attribute and setting a user attribute both report the creation failure as
    // pOperSetUserAttrib.
    const std::string astrCreation[] = {"Creation of pOperJoinSession failed", "Creation of pOperRemoveSession failed",
                                        "Creation of pOperSetUserAttrib failed", "Creation of pOperSetUserAttrib failed"};
    // Outside READY, and with empty arguments.
    for (const auto& fnOperation : afnOperations)
    {
        // Before READY every operation fails. With an empty string the emptiness checks fail as
        // well, which produces the lines checked below.
        EXPECT_FALSE(fnOperation(*m_spServer, "tok"));
        EXPECT_FALSE(fnOperation(*m_spServer, ""));
    }
    EXPECT_TRUE(m_capture.Has("m_eStatus == POCKET_SERVER_STATUS_READY is false"));
    EXPECT_TRUE(m_capture.Has("!rStrSessionToken.empty() is false"));
    EXPECT_TRUE(m_capture.Has("!rStrAttrName.empty() is false"));
    EXPECT_FALSE(m_spServer->AddUserSession(CKRString("tok"), CKRString()));
    EXPECT_TRUE(m_capture.Has("!rStrUserName.empty() is false"));
    EXPECT_TRUE(m_gateway.Texts().empty());

    ASSERT_TRUE(StartToReady()) << m_capture.Dump();
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Finished by the extension.
        m_capture.Clear();
        m_gateway.Clear();
        X().nOperationStatus = 1;
        EXPECT_TRUE(afnOperations[i](*m_spServer, "tok"));
        EXPECT_TRUE(m_gateway.Texts().empty()) << i;
        // Only AddUserSession logs the added session.
        EXPECT_EQ(i == 0, m_capture.Has("Added session ann for tok"));
        // Failed by the extension: reported to the peer, and still true.
        X().nOperationStatus = 2;
        EXPECT_TRUE(afnOperations[i](*m_spServer, "tok"));
        EXPECT_EQ((std::vector<std::string> {R"({"type":"pocket_error","description":")" + astrErrors[i] + "\"}"}),
                  m_gateway.Texts());
        EXPECT_TRUE(m_capture.Has("eStatus == OPER_STATUS_FINISHED is false"));
        EXPECT_EQ(0u, X().nOpenOperations);
        // Not even started by the extension (every handle taken).
        std::vector<void*> vecHeld;
        // Handles are taken from the extension through SetPocketId until it returns null, so the
        // next operation cannot be created. They are finished afterwards so that the next i starts
        // with free handles.
        for (void* pvOperation = nullptr; (pvOperation = m_spServer->GetPocket()->SetPocketId(CKRString("x")));)
            vecHeld.push_back(pvOperation);
        EXPECT_FALSE(afnOperations[i](*m_spServer, "tok"));
        EXPECT_TRUE(m_capture.Has(astrCreation[i])) << i;
        for (void* pvOperation : vecHeld)
            m_spServer->GetPocket()->FinishQXOperation(pvOperation);
    }
}

TEST_F(PocketServerTest, StopPocket)
{
    // Without a pocket.
    EXPECT_TRUE(m_spServer->StopPocket());
    // m_nStops counts the stops the gateway is told of. Even without a pocket, StopPocket reports
    // STOPPING and then STOPPED.
    EXPECT_EQ(1, m_gateway.m_nStops.load());
    EXPECT_EQ((Statuses {"STOPPING", "STOPPED"}), m_gateway.Statuses());
    // The information is published with the new status.
    EXPECT_NE(std::string::npos, m_memcached.Received().find(R"("status":"STOPPED")")) << m_memcached.Received();

    // With one: its game server is stopped and waited for.
    ASSERT_TRUE(CreateServer(m_memcached.Address()));
    ASSERT_TRUE(StartToReady());
    m_gateway.Clear();
    // The stop reads these statuses while it waits for the game server; QX2_GetServerStatus being
    // the extension's last entry shows that it polled.
    ServerStatuses({2, 3});
    EXPECT_TRUE(m_spServer->StopPocket());
    EXPECT_EQ(2, m_gateway.m_nStops.load());
    EXPECT_EQ((Statuses {"STOPPING", "STOPPED"}), m_gateway.Statuses());
    EXPECT_STREQ("QX2_GetServerStatus", X().szLastEntry);

    m_spServer->DetachGateway();
    // Without a gateway, StopPocket fails and logs the missing gateway.
    EXPECT_FALSE(m_spServer->StopPocket());
    EXPECT_TRUE(m_capture.Has("m_pGateway is NULL"));
}

// While a stop waits for its game server, STOPPED alone may follow STOPPING: a status from any
// other source (a suspend begun just before the stop, the download thread's end in error) is
// refused with a line, and the controller sees STOPPING, then STOPPED.
TEST_F(PocketServerTest, AfterStoppingOnlyStoppedFollows)
{
    ASSERT_TRUE(StartToReady());
    m_gateway.Clear();
    // The game server runs on after it is told to stop, until the test lets it end.
    ServerStatuses({1});
    CPocketServer::ExtensionTimeLimits objLimits;
    // A two-minute stop limit keeps the stop waiting while the test tries other statuses.
    objLimits.tdServerStop = std::chrono::minutes(2);
    m_spServer->SetExtensionTimeLimits(objLimits);
    std::thread threadStop([&] { EXPECT_TRUE(m_spServer->StopPocket()); });
    // The loop only runs once STOPPING alone has been sent, so the refusals are checked while the
    // stop is still waiting.
    const bool bStopping = WaitFor([&] { return m_gateway.Statuses() == Statuses {"STOPPING"}; });
    EXPECT_TRUE(bStopping) << m_capture.Dump();
    if (bStopping)
    {
        for (const POCKET_SERVER_STATUS eStatus :
             {POCKET_SERVER_STATUS_DOWNLOADING, POCKET_SERVER_STATUS_DOWNLOADED, POCKET_SERVER_STATUS_LAUNCHING,
              POCKET_SERVER_STATUS_READY, POCKET_SERVER_STATUS_STOPPING, POCKET_SERVER_STATUS_SUSPENDING,
              POCKET_SERVER_STATUS_SUSPENDED, POCKET_SERVER_STATUS_FAILED})
        {
            // Every status other than STOPPED is refused, including a repeated STOPPING.
            EXPECT_FALSE(m_spServer->SetPocketStatus(eStatus)) << ToString(eStatus);
            EXPECT_TRUE(m_capture.Has(std::string("Status ") + ToString(eStatus) +
                                      " not taken: the pocket server is stopping"))
                << m_capture.Dump();
        }
        // The download thread's error callback is refused too: the status stays STOPPING.
        CPocketServer::DownloadStatusCallback(m_spServer.get(), CChangePlanStatus(CHANGE_STATE_ERROR));
        EXPECT_EQ(POCKET_SERVER_STATUS_STOPPING, m_spServer->GetStatus());
    }
    // The store is atomic because the stop thread reads this value at the same time; writing 3
    // lets the stop finish with STOPPED.
    __atomic_store_n(&X().anServerStatus[0], 3, __ATOMIC_SEQ_CST);
    threadStop.join();
    EXPECT_EQ((Statuses {"STOPPING", "STOPPED"}), m_gateway.Statuses());
    EXPECT_EQ(POCKET_SERVER_STATUS_STOPPED, m_spServer->GetStatus());
}

TEST_F(PocketServerTest, ExitStopsTheGameServerAndTheLoopAndKeepsTheStatus)
{
    // Without a pocket, Exit still returns true, logs the missing pocket and counts one stop.
    EXPECT_TRUE(m_spServer->Exit());
    EXPECT_TRUE(m_capture.Has("m_spPocket is NULL"));
    EXPECT_EQ(1, m_gateway.m_nStops.load());

    ASSERT_TRUE(StartToReady());
    m_gateway.Clear();
    ServerStatuses({3});
    X().nServerStatuses = 1;
    EXPECT_TRUE(m_spServer->Exit());
    EXPECT_EQ(2, m_gateway.m_nStops.load());
    // Exit keeps the status at READY and sends the peer nothing, not even STOPPING.
    EXPECT_EQ(POCKET_SERVER_STATUS_READY, m_spServer->GetStatus());
    EXPECT_TRUE(m_gateway.Texts().empty());
    EXPECT_STREQ("QX2_GetServerStatus", X().szLastEntry);
}

TEST_F(PocketServerTest, RequestSuspendSaveAndSuspendWithoutAQueue)
{
    const boost::posix_time::ptime time = boost::posix_time::time_from_string("2030-06-15 10:20:30");
    // The time goes out in ISO form, with a T between date and time; with a null time the
    // auto_resume_time member is left out.
    EXPECT_TRUE(m_spServer->RequestSuspend(&time));
    EXPECT_TRUE(m_spServer->RequestSuspend(nullptr));
    EXPECT_EQ((std::vector<std::string> {R"({"type":"request_suspend","auto_resume_time":"2030-06-15T10:20:30"})",
                                         R"({"type":"request_suspend"})"}),
              m_gateway.Texts());
    // There is no operation queue before a launch, so suspending and both forms of saving fail.
    EXPECT_FALSE(m_spServer->SuspendPocket());
    EXPECT_FALSE(m_spServer->SavePocket());
    EXPECT_FALSE(m_spServer->SavePocket(7));
    EXPECT_TRUE(m_capture.Has("m_spOperQueue is NULL"));
    // A gateway that refuses makes the sends fail; a status change still stands.
    m_gateway.m_bAccept = false;
    EXPECT_FALSE(m_spServer->RequestSuspend(nullptr));
    EXPECT_FALSE(m_spServer->SetPocketStatus(POCKET_SERVER_STATUS_STOPPED));
    // SetPocketStatus returns false because the send was refused, yet the new status is stored.
    EXPECT_EQ(POCKET_SERVER_STATUS_STOPPED, m_spServer->GetStatus());
    EXPECT_FALSE(m_spServer->SendError(CKRString("e")));
    // The error is logged even though the gateway refused to send it.
    EXPECT_TRUE(m_capture.Has("Server Error: e"));
}

// The download thread writes the download status: the server's destruction ends it first.
TEST_F(PocketServerTest, DestructionJoinsTheDownloadThread)
{
    // The petition stays in progress, so the download thread keeps polling until it is ended.
    m_spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    ASSERT_TRUE(m_spServer->StartPocket(StartInfo()));
    ASSERT_TRUE(Pass());
    // At least three polls show that the thread is running before the server is destroyed.
    ASSERT_TRUE(WaitFor([&] { return m_spLibrarian->CountCalls("RequestPetitionStatus") >= 3; }));
    m_spServer.reset();
    const std::size_t nStatusCalls = m_spLibrarian->CountCalls("RequestPetitionStatus");
    EXPECT_EQ(1u, m_spLibrarian->CountCalls("RequestPetitionForget"));
    // After destruction the petition has been forgotten once and the poll count stays the same, so
    // the thread ended before the server went away.
    EXPECT_EQ(nStatusCalls, m_spLibrarian->CountCalls("RequestPetitionStatus"));
}
