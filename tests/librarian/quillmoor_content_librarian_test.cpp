// The librarian program, started as a process: its start-up, the guard against a second
// instance, the idle end, requests keeping it alive and Quit. Its log lines are read from its
// debugger output (standard error), which the test sends to a file.

#include "quillmoor/model/CQMVersion.h"
#include "support/LibrarianPortClient.h"
#include "support/TempDir.h"
#include "support/peers/PeerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* SZ_TEST_REQUEST = R"({"type":"Test","payload":"up"})";
constexpr const char* SZ_TEST_REPLY = R"({"type":"Test","payload":"UP"})";
constexpr const char* SZ_ENDED = "Librarian timed out";

class ProgramOnLibrarianPort : public testing::Test
{
protected:
    // Starts the program with its output in the log file of that name.
    fs::path Start(PeerProcess& rProcess, const std::string& strLogName, const std::vector<std::string>& vecArgs = {},
                   const std::vector<std::string>& vecEnv = {})
    {
        std::vector<std::string> vecCommand = {QM_CONTENT_LIBRARIAN_PROGRAM};
        vecCommand.insert(vecCommand.end(), vecArgs.begin(), vecArgs.end());
        const fs::path pathLog = m_dir / strLogName;
        EXPECT_TRUE(rProcess.Start(vecCommand, pathLog, vecEnv));
        return pathLog;
    }

    bool Answers(LibrarianPortClient& rClient) { return rClient.Ask(SZ_TEST_REQUEST, 60s) == SZ_TEST_REPLY; }

    // The token of a Petition reply to the request; -1 for any other reply.
    long long Petition(const std::string& strRequest)
    {
        const std::optional<std::string> optReply = m_client.Ask(strRequest);
        std::smatch match;
        if (!optReply || !std::regex_match(*optReply, match, std::regex(R"(\{"type":"Petition","token":(\d+)\})")))
        {
            ADD_FAILURE() << "no Petition reply: " << optReply.value_or("(none)");
            return -1;
        }
        return std::stoll(match[1]);
    }
    std::string LocalArchivesPetition() const
    {
        return R"({"type":"InstallLocalArchives","archives_dir":")" + (m_dir / "archives").string() +
               R"(","force_wipe_content":false})";
    }

    // The user's registry file, which the program reads through its configuration folder.
    static fs::path RegistryFile()
    {
        return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tarvo Keld Software" / "Quillmoor" / "registry";
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove(RegistryFile(), ec);
    }

    TempDir m_dir;
    LibrarianPortClient m_client;
};

TEST_F(ProgramOnLibrarianPort, StartsWithTheContentFolderOfTheRegistry)
{
    const std::string strReadFailed = "Call objContentDirRegValue.ReadValue(strContentDir) failed";
    const std::string strMissingFolder = "fs_exists(pathContentDir) is false";
    struct Case
    {
        const char* szName;
        std::string strRegistry; // empty: no registry file
        std::vector<std::string> vecArgs;
        bool bReadFails;
        bool bFolderMissing;
    };
    const fs::path pathContent = m_dir / "content";
    fs::create_directories(pathContent);
    const std::vector<Case> vecCases = {
        {"no-registry", "", {}, true, false},
        {"content-folder", "Content Directory=" + pathContent.string() + "\n", {"--ignored", "x"}, false, false},
        {"missing-folder", "Content Directory=" + (m_dir / "absent").string() + "\n", {}, false, true},
    };
    for (const Case& rCase : vecCases)
    {
        std::error_code ec;
        fs::remove(RegistryFile(), ec);
        if (!rCase.strRegistry.empty())
        {
            fs::create_directories(RegistryFile().parent_path());
            std::ofstream(RegistryFile()) << rCase.strRegistry;
        }
        PeerProcess objProgram;
        const fs::path pathLog = Start(objProgram, std::string(rCase.szName) + ".log", rCase.vecArgs);
        ASSERT_TRUE(Answers(m_client)) << rCase.szName;
        objProgram.Stop();

        const std::string strLog = TempDir::ReadFile(pathLog);
        const std::string strVersion = CQMVersion::GetCurrentVersion().ToString().ToStdString();
        EXPECT_NE(strLog.find("quillmoor_content_librarian - Quillmoor version " + strVersion), std::string::npos)
            << strLog;
        EXPECT_NE(strLog.find("Creating librarian gateway"), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find(strReadFailed) != std::string::npos, rCase.bReadFails) << rCase.szName << strLog;
        EXPECT_EQ(strLog.find(strMissingFolder) != std::string::npos, rCase.bFolderMissing) << rCase.szName << strLog;
    }
}

// The variables through which tests shorten the warehouse client's waits take only a positive
// whole number: anything else ends the program at once, before it binds the port.
TEST_F(ProgramOnLibrarianPort, AWrongTestTimetableVariableEndsItAtOnce)
{
    for (const char* szSetting : {"QM_TEST_CW_RETRY_DELAY_MS=0", "QM_TEST_CW_RETRY_DELAY_MS=12ms",
                                  "QM_TEST_CW_RETRY_DELAY_MS=", "QM_TEST_CW_LOW_SPEED_TIME_S=-5",
                                  "QM_TEST_CW_LOW_SPEED_TIME_S=99999999999999999999"})
    {
        const std::string strSetting(szSetting);
        const std::size_t nEquals = strSetting.find('=');
        PeerProcess objProgram;
        const fs::path pathLog = Start(objProgram, "wrong.log", {}, {strSetting});
        EXPECT_EQ(objProgram.WaitForExit(60), 255) << strSetting;
        const std::string strLine = strSetting.substr(0, nEquals) + " must be a positive whole number, not '" +
                                    strSetting.substr(nEquals + 1) + "'";
        const std::string strLog = TempDir::ReadFile(pathLog);
        EXPECT_NE(strLog.find(strLine), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find("Creating librarian gateway"), std::string::npos) << strLog;
    }
}

TEST_F(ProgramOnLibrarianPort, SecondInstanceExitsAtOnceWhileTheFirstAnswers)
{
    PeerProcess objFirst;
    Start(objFirst, "first.log");
    ASSERT_TRUE(Answers(m_client));

    PeerProcess objSecond;
    const fs::path pathSecondLog = Start(objSecond, "second.log");
    EXPECT_EQ(objSecond.WaitForExit(60), 255);
    const std::string strLog = TempDir::ReadFile(pathSecondLog);
    EXPECT_NE(strLog.find("Caught an exception: "), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Creation of spGateway failed"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find(SZ_ENDED), std::string::npos) << strLog;

    EXPECT_TRUE(Answers(m_client));
    EXPECT_TRUE(objFirst.IsRunning());
}

// Requests ten seconds apart keep the program past its 30 idle seconds; left alone afterwards,
// it ends by itself, no sooner than 30 seconds after the last request, with exit code 0.
TEST_F(ProgramOnLibrarianPort, RequestsKeepItAliveAndIdleItEnds)
{
    PeerProcess objProgram;
    const auto timeStart = std::chrono::steady_clock::now();
    const fs::path pathLog = Start(objProgram, "program.log");
    auto timeLastRequest = timeStart;
    for (int nRequest = 0; nRequest < 5; ++nRequest)
    {
        timeLastRequest = std::chrono::steady_clock::now();
        ASSERT_TRUE(Answers(m_client)) << nRequest;
        std::this_thread::sleep_for(10s);
    }
    ASSERT_GT(std::chrono::steady_clock::now() - timeStart, 40s);
    ASSERT_TRUE(objProgram.IsRunning());

    EXPECT_EQ(objProgram.WaitForExit(120), 0);
    EXPECT_GT(std::chrono::steady_clock::now() - timeLastRequest, 30s);
    EXPECT_NE(TempDir::ReadFile(pathLog).find(SZ_ENDED), std::string::npos);
}

// Quit is refused while a petition is open; once the petition is forgotten it is accepted and
// the program ends at once with 0.
TEST_F(ProgramOnLibrarianPort, QuitEndsItOnlyWithoutOpenPetitions)
{
    PeerProcess objProgram;
    const fs::path pathLog = Start(objProgram, "program.log");
    ASSERT_TRUE(Answers(m_client));

    const long long nToken = Petition(LocalArchivesPetition());
    ASSERT_GE(nToken, 0);
    EXPECT_EQ(m_client.Ask(R"({"type":"Quit"})"), R"({"type":"No"})");
    EXPECT_TRUE(Answers(m_client));
    EXPECT_TRUE(objProgram.IsRunning());

    EXPECT_EQ(m_client.Ask(R"({"type":"PetitionForget","token":)" + std::to_string(nToken) + "}"), R"({"type":"OK"})");
    EXPECT_EQ(m_client.Ask(R"({"type":"Quit"})"), R"({"type":"OK"})");
    EXPECT_EQ(objProgram.WaitForExit(60), 0);
    EXPECT_NE(TempDir::ReadFile(pathLog).find(SZ_ENDED), std::string::npos);
}

// A program started after one that was killed never hands out a token the killed one gave, so
// a client still holding such a token gets an error for it and its forget touches nothing.
TEST_F(ProgramOnLibrarianPort, AProgramStartedAfterAKilledOneNeverHandsOutItsTokens)
{
    PeerProcess objFirst;
    Start(objFirst, "first.log");
    ASSERT_TRUE(Answers(m_client));
    const long long nOld = Petition(LocalArchivesPetition());
    ASSERT_GE(nOld, 0);
    ::kill(objFirst.Pid(), SIGKILL);
    ASSERT_EQ(objFirst.WaitForExit(60), -1);
    ASSERT_FALSE(objFirst.IsRunning());

    PeerProcess objSecond;
    const fs::path pathLog = Start(objSecond, "second.log");
    ASSERT_TRUE(Answers(m_client));
    const long long nNew = Petition(LocalArchivesPetition());
    EXPECT_GT(nNew, nOld);

    const std::string strOld = std::to_string(nOld);
    const std::optional<std::string> optStatus =
        m_client.Ask(R"({"type":"PetitionStatus","token":)" + strOld + "}");
    ASSERT_TRUE(optStatus);
    EXPECT_EQ(optStatus->rfind(R"({"type":"ChangePlanStatus","update_state":"ERROR",)", 0), 0u) << *optStatus;
    EXPECT_EQ(m_client.Ask(R"({"type":"PetitionForget","token":)" + strOld + "}"), R"({"type":"OK"})");
    const std::string strLog = TempDir::ReadFile(pathLog);
    EXPECT_NE(strLog.find("No petition with token " + strOld + ".  Must have timed out.  Returning error."),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("No petition with token " + strOld + ".  Must have timed out.  No need to do anything."),
              std::string::npos)
        << strLog;

    // The new petition is still open: Quit is refused until it is forgotten.
    EXPECT_EQ(m_client.Ask(R"({"type":"Quit"})"), R"({"type":"No"})");
    EXPECT_EQ(m_client.Ask(R"({"type":"PetitionForget","token":)" + std::to_string(nNew) + "}"), R"({"type":"OK"})");
    EXPECT_EQ(m_client.Ask(R"({"type":"Quit"})"), R"({"type":"OK"})");
    EXPECT_EQ(objSecond.WaitForExit(60), 0);
}

} // namespace
