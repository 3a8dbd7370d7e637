// The pocket-server host program end to end: the controller stand-in, Debian's memcached, the
// real librarian installing the warehouse's content through nginx, the test extension in the
// product's "Bin" layer steered through its control file.
#include "LibrarianRestart.h"
#include "quillmoor/pocketserver/PocketServerProgramFixture.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>

#include <unistd.h>

namespace {

class PocketServerEndToEndOnLibrarianPort : public PocketServerProgramFixture
{
protected:
    // The pocket's information in memcached once it holds the text; nothing when it never did.
    std::optional<std::string> InfoHolding(const std::string& strPart, const std::string& strPocketID = "p1")
    {
        std::optional<std::string> optInfo;
        if (WaitFor(
                [&]
                {
                    optInfo = m_memcached.Get("/pocket-info/" + strPocketID);
                    return optInfo && optInfo->find(strPart) != std::string::npos;
                }))
            return optInfo;
        return std::nullopt;
    }
};

} // namespace

TEST_F(PocketServerEndToEndOnLibrarianPort, InstallsToReadyPublishesInformationAndStops)
{
    std::ofstream(ControlFile()) << "stop_ends_server=1\nkeeps_state=1\nserver_attribute=mode\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_NO_FATAL_FAILURE(StartToReadyInOrder(program, controller, m_strHash));
    // The librarian installed the extension the pocket runs.
    bool bInstalled = false;
    for (const auto& rEntry : std::filesystem::recursive_directory_iterator(ContentDir() / "prod"))
        bInstalled = bInstalled || rEntry.path().filename() == ContentMaker::EXTENSION_PATH;
    EXPECT_TRUE(bInstalled);

    const std::optional<std::string> optReady = InfoHolding(R"("status":"READY")");
    ASSERT_TRUE(optReady && optReady->find(R"("install_progress":{"update_state":"FINISHED")") != std::string::npos)
        << optReady.value_or("(none)");

    // Each command shows in the information the server publishes next.
    ASSERT_TRUE(controller.Send(R"({"command":"add_user_session","session_token":"tok1","user_name":"alice"})"));
    EXPECT_TRUE(InfoHolding(R"("user_name":"alice")")) << m_memcached.Get("/pocket-info/p1").value_or("(none)");
    ASSERT_TRUE(controller.Send(
        R"({"command":"set_server_attribute","attribute_name":"mode","attribute_value":"7"})"));
    EXPECT_TRUE(InfoHolding(R"("mode":{"value":7)")) << m_memcached.Get("/pocket-info/p1").value_or("(none)");

    StopToExitZero(program, controller);
}

namespace {

// A member's text in a flat message, or empty.
std::string Member(const std::string& strMessage, const std::string& strName)
{
    std::smatch match;
    if (!std::regex_search(strMessage, match, std::regex("\"" + strName + "\":\"([^\"]*)\"")))
        return "";
    return match[1];
}

std::string LastHolding(const std::vector<std::string>& vecMessages, const std::string& strPart)
{
    for (auto it = vecMessages.rbegin(); it != vecMessages.rend(); ++it)
        if (it->find(strPart) != std::string::npos)
            return *it;
    return "";
}

} // namespace

TEST_F(PocketServerEndToEndOnLibrarianPort, SavesSuspendsAndANewServerLoadsTheSave)
{
    std::string strSavedHash;
    {
        PocketControllerStandIn controller;
        PeerProcess program;
        ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());

        ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
        ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saved")")) << TempDir::ReadFile(ProgramLog());
        EXPECT_NE("", LastHolding(controller.Received(), R"("type":"pocket_saving")"));
        const std::string strSaved = LastHolding(controller.Received(), R"("type":"pocket_saved")");
        const std::filesystem::path pathSave = Member(strSaved, "playable_path");
        EXPECT_EQ(ContentDir() / "prod" / ".savelayers", pathSave.parent_path()) << strSaved;
        EXPECT_TRUE(std::filesystem::is_directory(pathSave)) << strSaved;

        ASSERT_TRUE(controller.Send(R"({"command":"suspend_pocket"})"));
        ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_suspended")")) << TempDir::ReadFile(ProgramLog());
        EXPECT_NE("", LastHolding(controller.Received(), Status("SUSPENDING")));
        strSavedHash = Member(LastHolding(controller.Received(), R"("type":"pocket_suspended")"), "playable_hash");
        EXPECT_EQ(0, program.WaitForExit(60)) << TempDir::ReadFile(ProgramLog());
    }
    ASSERT_EQ(64u, strSavedHash.size());
    ASSERT_NE(m_strHash, strSavedHash);

    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, strSavedHash)) << TempDir::ReadFile(ProgramLog());
    // The pocket runs the saved playable: the parameters the extension's save gave it.
    EXPECT_NE(std::string::npos, TempDir::ReadFile(ProgramLog()).find("Playable Params:  saved"))
        << TempDir::ReadFile(ProgramLog());
    StopToExitZero(program, controller);
}

// The game itself asks for a save with its save id, and, once the save is done and noticed,
// to be suspended at a resume time: the controller learns of both, and the suspend is only a
// request, which the pocket server leaves to the controller.
TEST_F(PocketServerEndToEndOnLibrarianPort, ExtensionsOwnSaveAndSuspendRequestsReachTheController)
{
    std::ofstream(ControlFile()) << "stop_ends_server=1\nrequests_save_and_suspend=1\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());

    const std::string strRequest = R"({"type":"request_suspend","auto_resume_time":"2030-06-15T10:20:30"})";
    ASSERT_TRUE(controller.WaitForMessage(strRequest)) << TempDir::ReadFile(ProgramLog());
    // In order: pocket_saving, then pocket_saved, then the request.
    const std::vector<std::string> vecReceived = controller.Received();
    const auto Index = [&](const std::string& strPart)
    {
        return std::find_if(vecReceived.begin(), vecReceived.end(), [&](const std::string& rMessage)
                            { return rMessage.find(strPart) != std::string::npos; }) -
               vecReceived.begin();
    };
    const std::string strSaved = LastHolding(vecReceived, R"("type":"pocket_saved")");
    EXPECT_LT(Index(R"({"type":"pocket_saving"})"), Index(R"("type":"pocket_saved")"))
        << TempDir::ReadFile(ProgramLog());
    EXPECT_LT(Index(R"("type":"pocket_saved")"), Index(strRequest)) << TempDir::ReadFile(ProgramLog());
    const std::filesystem::path pathSave = Member(strSaved, "playable_path");
    EXPECT_EQ(ContentDir() / "prod" / ".savelayers", pathSave.parent_path()) << strSaved;
    EXPECT_TRUE(std::filesystem::is_directory(pathSave)) << strSaved;
    EXPECT_EQ(64u, Member(strSaved, "playable_hash").size()) << strSaved;
    // The save is named after the pocket, not as the game asked; the game had the save's notice
    // under its own save id before it asked to be suspended.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            const std::string strLog = TempDir::ReadFile(ProgramLog());
            return strLog.find("Starting save with pocket ID 'p1'") != std::string::npos &&
                   strLog.find("own save finished and noticed") != std::string::npos;
        }))
        << TempDir::ReadFile(ProgramLog());

    // Still running: it answers stop_pocket, and never went SUSPENDING on its own.
    StopToExitZero(program, controller);
    for (const std::string& rMessage : controller.Received())
        EXPECT_EQ(std::string::npos, rMessage.find("SUSPENDING")) << rMessage;
    EXPECT_EQ("", LastHolding(controller.Received(), R"("type":"pocket_suspended")"));
}

TEST_F(PocketServerEndToEndOnLibrarianPort, InformationComesBackAfterMemcachedRestarts)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(InfoHolding(R"("status":"READY")"));

    m_memcached.Stop();
    ASSERT_TRUE(m_memcached.Start()) << m_memcached.Error();
    EXPECT_TRUE(InfoHolding(R"("status":"READY")")) << TempDir::ReadFile(ProgramLog());

    StopToExitZero(program, controller);
}

// The librarian is killed while the pocket server follows its install, and started again; another
// client's petition, made first, finishes. The pocket server's old token is not that petition:
// it gets an error for it, asks again, and reaches READY on its own install, and the other
// client's petition is left alone.
TEST_F(PocketServerEndToEndOnLibrarianPort, AfterALibrarianRestartItNeverTakesAnotherClientsPetition)
{
    using namespace LibrarianRestart;
    // The first answer for the playable stalls, so the first install is under way at the kill.
    WarehouseRoute routeStalled {200, ProductDocument()};
    routeStalled.nStallMs = 600000;
    routeStalled.nFaultyTimes = 1;
    m_warehouse.SetRoute("/playable/prod/" + m_strHash, routeStalled);
    // Another product, which the other client installs.
    const std::vector<MadeLayer> vecOther = {ContentMaker::GenerateLayer("Other", 7, 1, 2, 300)};
    const std::string strOtherHash = ContentMaker::PlayableHash("other", "1.0");
    ContentMaker::WriteArchives(m_nginx.ServedDir(), "other", vecOther);
    m_warehouse.SetRoute("/playable/other/" + strOtherHash,
                         {200, ContentMaker::ProductDocument("other", "1.0", vecOther)});
    m_warehouse.SetRoute("/layer-manifest/other/with-files", {200, ContentMaker::LayersDocument(vecOther)});

    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, controller, m_strHash));
    ASSERT_TRUE(WaitFor([&] { return m_warehouse.CountRequests("/playable/prod/" + m_strHash) == 1; }))
        << TempDir::ReadFile(ProgramLog());
    const std::int32_t nOldToken = FirstToken(TempDir::ReadFile(m_dir / "librarian.log"));
    ASSERT_GE(nOldToken, 0) << TempDir::ReadFile(m_dir / "librarian.log");

    HeldStill held(program.Pid());
    ::kill(m_librarian.Pid(), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !m_librarian.IsRunning(); }));
    const std::filesystem::path pathLog = m_dir / "librarian2.log";
    ASSERT_EQ("", m_librarian.StartListening("librarian", {QM_CONTENT_LIBRARIAN_PROGRAM}, pathLog,
                                             {CLibrarianUser::LIBRARIAN_PORT}, pathLog));
    const CQuillmoorLib::Scope registries;
    CLibrarianSocketClient other(CLibrarianUser::LIBRARIAN_PORT, std::chrono::seconds(30));
    std::int32_t nOtherToken = -1;
    ASSERT_TRUE(other.PetitionAuthorizeInstallCWProductRef(
        &nOtherToken, CCWProductRef::CreatePlayableHash("other", strOtherHash.c_str()),
        CCWConnectData("127.0.0.1", m_warehouse.Port(), CProxyCredentials()), false))
        << other.GetError();
    EXPECT_GT(nOtherToken, nOldToken);
    ASSERT_EQ(CHANGE_STATE_FINISHED, WaitForState(other, nOtherToken, CHANGE_STATE_FINISHED).GetState())
        << TempDir::ReadFile(pathLog);
    held.Release();

    // Received until the pocket is READY or FAILED, whichever comes.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const std::optional<std::string> optText = controller.Receive(std::chrono::milliseconds(100));
            return optText && (*optText == Status("READY") || *optText == Status("FAILED"));
        },
        std::chrono::seconds(120)))
        << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ((std::vector<std::string> {Status("DOWNLOADING"), Status("DOWNLOADED"), Status("LAUNCHING"),
                                         Status("READY")}),
              controller.Received())
        << TempDir::ReadFile(ProgramLog());
    EXPECT_NE(std::string::npos, TempDir::ReadFile(ProgramLog()).find("Retrying request 1 / 12"))
        << TempDir::ReadFile(ProgramLog());
    // The other client's petition is still its own, finished, until it forgets it.
    EXPECT_EQ(CHANGE_STATE_FINISHED, PetitionStatus(other, nOtherToken).GetState());
    EXPECT_TRUE(other.RequestPetitionForget(nOtherToken));

    StopToExitZero(program, controller);
}

TEST_F(PocketServerEndToEndOnLibrarianPort, GameServerThatFailsToStartFailsThePocket)
{
    // The test extension's server reports "stopped" from its first poll, never "running".
    std::ofstream(ControlFile()) << "server_status=3\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartProgram(program, controller, m_strHash));
    ASSERT_TRUE(controller.WaitForMessage(Status("FAILED"), std::chrono::seconds(120))) << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(1, program.WaitForExit(60));
    EXPECT_NE(std::string::npos, TempDir::ReadFile(ProgramLog()).find("Server failed to start."))
        << TempDir::ReadFile(ProgramLog());
}

TEST_F(PocketServerEndToEndOnLibrarianPort, PocketIDUnsafeForMemcachedKeysReachesNothing)
{
    PocketControllerStandIn controller;
    PeerProcess program;
    // As a key's text the blank would end the key and make the rest the set's fields.
    ASSERT_TRUE(StartToReady(program, controller, m_strHash, "p 1")) << TempDir::ReadFile(ProgramLog());
    EXPECT_TRUE(WaitFor([&] { return TempDir::ReadFile(ProgramLog()).find("Failed to set key") != std::string::npos; }))
        << TempDir::ReadFile(ProgramLog());
    EXPECT_EQ(std::nullopt, m_memcached.Get("/pocket-info/p"));

    // The server still runs and answers.
    StopToExitZero(program, controller);
}

namespace {

// User plus system CPU time of a process, in clock ticks, from /proc/<pid>/stat.
long CPUTicks(pid_t pid)
{
    const std::string strStat = TempDir::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    std::istringstream stream(strStat.substr(strStat.rfind(')') + 2));
    std::string strField;
    long nUser = 0;
    long nSystem = 0;
    for (int i = 1; i <= 11 && stream >> strField; ++i)
    {
    }
    stream >> nUser >> nSystem;
    return nUser + nSystem;
}

} // namespace

TEST_F(PocketServerEndToEndOnLibrarianPort, WaitingOnASlowSaveKeepsTheProcessNearIdle)
{
    std::ofstream(ControlFile()) << "stop_ends_server=1\nsave_hangs=1\n";
    PocketControllerStandIn controller;
    PeerProcess program;
    ASSERT_TRUE(StartToReady(program, controller, m_strHash)) << TempDir::ReadFile(ProgramLog());
    ASSERT_TRUE(controller.Send(R"({"command":"save"})"));
    ASSERT_TRUE(controller.WaitForMessage(R"("type":"pocket_saving")")) << TempDir::ReadFile(ProgramLog());

    // Over three seconds of waiting on the save, a spinning queue would burn them all; the
    // bound is a generous half, for a loaded machine and the sanitizer's own threads.
    const long nTicksPerSecond = sysconf(_SC_CLK_TCK);
    const long nBefore = CPUTicks(program.Pid());
    EXPECT_FALSE(controller.WaitForMessage(R"("type":"pocket_saved")", std::chrono::seconds(3)));
    const long nUsed = CPUTicks(program.Pid()) - nBefore;
    EXPECT_LT(nUsed, 3 * nTicksPerSecond / 2) << nUsed << " ticks";
}
