// quillmoor_plugin_host run as a program on small scripts: its JSON lines on standard output,
// the plug-in's log lines on standard error.

#include "RegisteredContent.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/PeerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the program inherits this process's environment, including the
// variables RegisteredContentFolder reads.
extern char** environ;

namespace {

// nExit stays -1 when the spawn fails; each stdout line is parsed without exceptions, so a line
// that is not JSON becomes a discarded value instead of stopping the run.
struct ProgramRun
{
    int nExit = -1;
    std::vector<nlohmann::json> vecLines;
    std::string strErr;
};

// Runs the script from its file, or from standard input ("-").
ProgramRun RunScript(const TempDir& dir, const std::string& strScript, bool bStandardInput = false)
{
    // The script is always written to a file, even when it is fed through standard input.
    const std::string strScriptPath = dir.WriteFile("script.txt", strScript).string();
    const std::string strOut = (dir / "out.txt").string();
    const std::string strErr = (dir / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard-input mode opens the script file as fd 0 and passes "-" as the program's argument.
    if (bStandardInput)
        posix_spawn_file_actions_addopen(&actions, 0, strScriptPath.c_str(), O_RDONLY, 0);
    // Both outputs are truncated, so a second run in the same folder reads none of the first run's
    // lines.
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string strProgram = QM_PLUGIN_HOST_PROGRAM;
    std::string strArg = bStandardInput ? "-" : strScriptPath;
    char* argv[] = {strProgram.data(), strArg.data(), nullptr};
    ProgramRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0)
    {
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        // A child killed by signal 11, for example, reports 139.
        run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, so the child has finished writing both files.
    std::istringstream out(TempDir::ReadFile(strOut));
    for (std::string strLine; std::getline(out, strLine);)
        run.vecLines.push_back(nlohmann::json::parse(strLine, nullptr, false));
    run.strErr = TempDir::ReadFile(strErr);
    return run;
}

// Only calls, paints and failing steps write lines here; the loads, embeds, attach, blank line,
// destroy and unload that succeed write none.
TEST(quillmoor_plugin_host_test, RunsTheRealModuleStepByStep)
{
    TempDir dir;
    const ProgramRun run = RunScript(dir, std::string("load ") + QM_PLUGIN_MODULE + "\n"
                                              "embed a application/x-quillmoor-version-check\n"
                                              "embed b application/x-Quillmoor-version-check windowless=true\n"
                                              "call b getPlayerVersion\n"
                                              "attach b 100 50\n"
                                              "paint b\n"
                                              "\n"
                                              "destroy b\n"
                                              "call b getPlayerVersion\n"
                                              "unload\n"
                                              "load " QM_PLUGIN_MODULE "\n"
                                              "embed b application/x-other\n");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // The capitalised mimetype does not match the version check, so b's object has no
    // getPlayerVersion, and its paint reports empty text in an all-zero rect; the call after
    // destroy fails as a step.
    const std::vector<nlohmann::json> vecExpected = {
        {{"id", "b"}, {"call", "getPlayerVersion"}, {"error", "The scripting object has no method of that name"}},
        {{"id", "b"}, {"text", ""}, {"rect", {0, 0, 0, 0}}},
        {{"step", "call b getPlayerVersion"}, {"error", "No instance 'b'"}},
    };
    EXPECT_EQ(run.vecLines, vecExpected);
    // The plug-in's own lines, once per load and only on standard error.
    const std::string strLine = "Unexpected mimetype: 'application/x-Quillmoor-version-check'";
    EXPECT_NE(run.strErr.find(strLine), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("Unexpected mimetype: 'application/x-other'"), std::string::npos) << run.strErr;
}

TEST(quillmoor_plugin_host_test, RunsTheVersionCheckOnTheContentFolderTheRegistryNames)
{
    TempDir dir;
    // Written before the program starts, so the module it loads finds ProgramGamma through the
    // registry.
    WriteProduct(RegisteredContentFolder(), "ProgramGamma", "1.0", {"Game"});
    const ProgramRun run = RunScript(dir, "load " QM_PLUGIN_MODULE "\n"
                                          "embed v application/x-quillmoor-version-check\n"
                                          "call v getPlayerVersion\n"
                                          "call v isPlayerVersionSupported \"2.9\"\n"
                                          "call v getReleaseInstallState \"ProgramGamma\" \"1.0\"\n"
                                          "call v getPlayableInstallState \"ProgramGamma\" \"\" \"Game\"\n"
                                          "call v getPlayableInstallState \"ProgramGamma\" \"2.0\" \"Game\"\n"
                                          "call v getReleaseInstallState \"ProgramGamma\"\n");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    auto Line = [](const char* szMethod, const nlohmann::json& result) {
        return nlohmann::json {{"id", "v"}, {"call", szMethod}, {"result", result}};
    };
    // "2.9" is not supported; an empty release version matches the installed release, "2.0" is
    // missing, and one argument where two are needed answers FAILED and logs its usage line.
    const std::vector<nlohmann::json> vecExpected = {
        Line("getPlayerVersion", "2.8.25.16"),       Line("isPlayerVersionSupported", false),
        Line("getReleaseInstallState", "INSTALLED"), Line("getPlayableInstallState", "INSTALLED"),
        Line("getPlayableInstallState", "MISSING"),  Line("getReleaseInstallState", "FAILED"),
    };
    EXPECT_EQ(run.vecLines, vecExpected) << run.strErr;
    EXPECT_NE(run.strErr.find("Expected 2 arguments. Got 1. Usage: versioncheck.getReleaseInstallState(product_name, "
                              "release_version)"),
              std::string::npos)
        << run.strErr;
}

// Each failing step writes its step and error, and the program still exits with 0; successful
// loads, sources, embeds, attaches, pumps and destroys write nothing.
TEST(quillmoor_plugin_host_test, ReportsEveryStepItCannotRunAndGoesOn)
{
    TempDir dir;
    const std::string strData = dir.WriteFile("data.txt", "abcde").string();
    const ProgramRun run = RunScript(
        dir, "embed a mime\n"
             "load " QM_TEST_MODULE_OTHER_VERSION "\n"
             "load " QM_TEST_MODULE "\n"
             "fly away\n"
             "source mem:d " + strData + " piece=2 length=unknown\n"
             "source mem:e " + (dir / "missing").string() + "\n"
             "embed t application/x-test text=Hi\n"
             "attach t 100 40\n"
             "paint t\n"
             "call t open \"mem:d\" false true 0\n"
             "call t open \"mem:d\" false\n"
             "pump 0\n"
             "call t events\n"
             "resize t -1 5\n"
             "destroy t\n");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // Asserted before indexing, so a short run stops here instead of reading past the end.
    ASSERT_EQ(run.vecLines.size(), 9u) << run.strErr;
    EXPECT_EQ(run.vecLines[0], (nlohmann::json {{"step", "embed a mime"}, {"error", "No module is loaded"}}));
    EXPECT_EQ(run.vecLines[1]["step"], "load " QM_TEST_MODULE_OTHER_VERSION);
    // rfind at position 0 checks that the error begins with this prefix.
    EXPECT_EQ(run.vecLines[1]["error"].get<std::string>().rfind("Refused the module", 0), 0u);
    EXPECT_EQ(run.vecLines[2], (nlohmann::json {{"step", "fly away"}, {"error", "Unknown step 'fly'"}}));
    EXPECT_EQ(run.vecLines[3]["step"], "source mem:e " + (dir / "missing").string());
    // Fixed metrics: font 20, characters 10 wide.
    EXPECT_EQ(run.vecLines[4], (nlohmann::json {{"id", "t"}, {"text", "Hi"}, {"rect", {10, 10, 20, 20}}}));
    EXPECT_EQ(run.vecLines[5], (nlohmann::json {{"id", "t"}, {"call", "open"}, {"result", true}}));
    EXPECT_EQ(run.vecLines[6],
              (nlohmann::json {{"id", "t"}, {"call", "open"}, {"error", "The method takes another number of arguments"}}));
    EXPECT_EQ(run.vecLines[7]["call"], "events");
    // "abcde" in pieces of 2 arrives at positions 0, 2 and 4 as 'ab', 'cd' and 'e', and
    // length=unknown makes the length read 0; the open refused for its argument count adds no
    // events.
    const nlohmann::json expectedEvents = {"window attached", "window refresh", "stream attached",
                                           "created mem:d seekable buffer 0", "opened 0", "data 0 'ab' of 0",
                                           "data 2 'cd' of 0", "data 4 'e' of 0", "completed", "destroyed",
                                           "stream detached"};
    EXPECT_EQ(run.vecLines[7]["result"], expectedEvents);
    // A negative width fails as a step; only the step is checked here.
    EXPECT_EQ(run.vecLines[8]["step"], "resize t -1 5");
}

TEST(quillmoor_plugin_host_test, ReadsTheScriptFromStandardInput)
{
    TempDir dir;
    // No source was given for "mem:none", so open answers false.
    const ProgramRun run = RunScript(dir, "load " QM_TEST_MODULE "\nembed t x\ncall t open \"mem:none\" true true 1\n", true);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    const std::vector<nlohmann::json> vecExpected = {{{"id", "t"}, {"call", "open"}, {"result", false}}};
    EXPECT_EQ(run.vecLines, vecExpected);
}

// A host may have closed its standard streams: /dev/null takes their place, and the script runs.
// The script comes through a named pipe, step by step, so the test sees the program while it runs.
TEST(quillmoor_plugin_host_test, StartedWithItsStandardStreamsClosedItRunsItsScript)
{
    TempDir dir;
    const std::filesystem::path pathScript = dir / "script";
    // A non-blocking open for writing fails until a reader has the pipe open, hence the retries in
    // WaitFor.
    ASSERT_EQ(0, ::mkfifo(pathScript.c_str(), 0600));
    PeerProcess program;
    program.CloseStandardStreams();
    ASSERT_TRUE(program.Start({QM_PLUGIN_HOST_PROGRAM, pathScript.string()}, dir / "host.log"));
    // The pipe opens for writing once the program opens it for reading.
    int nScript = -1;
    ASSERT_TRUE(WaitFor([&] {
        nScript = ::open(pathScript.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return nScript >= 0;
    }));
    auto Write = [nScript](const std::string& strSteps) {
        return ::write(nScript, strSteps.data(), strSteps.size()) == static_cast<ssize_t>(strSteps.size());
    };
    EXPECT_TRUE(Write("load " QM_TEST_MODULE "\nembed t x\n"));
    // The module showing in the process's maps proves the load ran while the program still has the
    // pipe open, so its standard streams are checked as it runs.
    EXPECT_TRUE(WaitFor([&] {
        return TempDir::ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps").find(QM_TEST_MODULE) !=
               std::string::npos;
    }));
    EXPECT_EQ(std::vector<std::string>(3, "/dev/null"), PeerProcess::StandardStreams(program.Pid()));
    // Closing the write end gives the program end of file, which ends its script.
    EXPECT_TRUE(Write("call t open \"mem:none\" true true 1\ndestroy t\nunload\n"));
    ::close(nScript);
    EXPECT_EQ(0, program.WaitForExit(30));
}

// Arrays, or objects when bObjects, nested nDepth deep.
std::string Nested(std::size_t nDepth, bool bObjects = false)
{
    // Nested(2) is "[[1]]", and Nested(2, true) is "{\"a\":{\"a\":1}}".
    std::string strText;
    for (std::size_t i = 0; i < nDepth; ++i)
        strText += bObjects ? "{\"a\":" : "[";
    strText += "1";
    for (std::size_t i = 0; i < nDepth; ++i)
        strText += bObjects ? "}" : "]";
    return strText;
}

// 256 levels parse and reach open, which refuses its single argument; 257 or more are refused as a
// step before any call; the last case puts the deep object inside an array with a second element.
TEST(quillmoor_plugin_host_test, RefusesACallWhoseArgumentNestsPastTheLimitAndGoesOn)
{
    TempDir dir;
    const std::string strRan = "The method takes another number of arguments";
    const std::string strRefused = "An argument is nested deeper than 256 levels";
    struct Case
    {
        std::string strArgument;
        std::string strError; // the call's own error when it ran, else the step's
    };
    const Case aCases[] = {
        {Nested(256), strRan},
        {Nested(256, true), strRan},
        {Nested(257), strRefused},
        {Nested(257, true), strRefused},
        {Nested(100000), strRefused},
        {"[" + Nested(100000, true) + ", 2]", strRefused},
    };
    std::string strScript = "load " QM_TEST_MODULE "\nembed t x\n";
    for (const Case& rCase : aCases)
        strScript += "call t open " + rCase.strArgument + "\n";
    strScript += "call t open \"mem:none\" true true 1\n";
    const ProgramRun run = RunScript(dir, strScript);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_EQ(run.vecLines.size(), std::size(aCases) + 1) << run.strErr;
    for (std::size_t i = 0; i < std::size(aCases); ++i)
    {
        SCOPED_TRACE(aCases[i].strArgument.substr(0, 20));
        const nlohmann::json& rLine = run.vecLines[i];
        EXPECT_EQ(rLine.value("error", ""), aCases[i].strError);
        // A refused argument is reported as a step, so only those lines carry "step"; a call that
        // ran has "id" and "call" instead.
        EXPECT_EQ(rLine.contains("step"), aCases[i].strError == strRefused);
    }
    // The steps after them still run.
    EXPECT_EQ(run.vecLines.back(), (nlohmann::json {{"id", "t"}, {"call", "open"}, {"result", false}}));
}

} // namespace
