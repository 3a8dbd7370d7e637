// The librarian program where no new thread can be made, as under a process limit on threads:
// the work that needed a thread fails with a line saying which thread could not start, the
// program keeps answering, and once threads can be made again the same install finishes. A
// library preloaded into the program refuses every thread while a file of the test exists.

#include "LibrarianProgramFixture.h"

#include "support/InstalledContentCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* SZ_REFUSED = "fail-threads: refused a thread";

class ThreadLimitOnLibrarianPort : public LibrarianProgramFixture
{
protected:
    fs::path RefuseFile() const { return m_dir / "refuse-threads"; }
    std::string Log() const { return TempDir::ReadFile(m_dir / "librarian.log"); }

    // Publishes the layer as release 1.0 and starts the program with the refusing library.
    void PublishAndStart(PeerProcess& rProgram, const MadeLayer& rLayer)
    {
        Publish("1.0", {rLayer});
        const char* szAsan = std::getenv("ASAN_OPTIONS");
        ASSERT_TRUE(StartProgram(rProgram, "librarian.log",
                                 {"LD_PRELOAD=" QM_FAIL_THREADS_LIBRARY,
                                  "ASAN_OPTIONS=" + std::string(szAsan ? szAsan : "") + ":verify_asan_link_order=0",
                                  "QM_FAIL_THREADS_FILE=" + RefuseFile().native(), SHORT_RETRY_DELAY}));
        ASSERT_TRUE(rProgram.IsRunning()) << "another librarian answers on the port";
    }
    void RefuseThreads(bool bRefuse)
    {
        if (bRefuse)
            std::ofstream(RefuseFile()) << "refused\n";
        else
            fs::remove(RefuseFile());
    }
    // Polls the petition until its plan ends (FINISHED or ERROR) or the program is gone; the
    // last state seen.
    ChangeState WaitForEnd(PeerProcess& rProgram, std::int32_t nToken)
    {
        ChangeState eState = CHANGE_STATE_UNKNOWN;
        WaitFor(
            [&]
            {
                CChangePlanStatus objStatus;
                if (!rProgram.IsRunning())
                    return true;
                if (m_client.RequestPetitionStatus(nToken, &objStatus))
                    eState = objStatus.GetState();
                return eState == CHANGE_STATE_FINISHED || eState == CHANGE_STATE_ERROR;
            },
            std::chrono::seconds(120));
        return eState;
    }
    // With threads refused, the install petition ends in ERROR, the program saying that the
    // thread strLine names could not start, and the program still answers; with threads back, the
    // same install finishes and the layer is whole on disk.
    void ExpectRefusedThenInstalled(PeerProcess& rProgram, const MadeLayer& rLayer, const std::string& strLine)
    {
        RefuseThreads(true);
        const std::int32_t nRefused = AuthorizePetition(m_pointer);
        ASSERT_GE(nRefused, 0);
        const ChangeState eRefused = WaitForEnd(rProgram, nRefused);
        ASSERT_TRUE(rProgram.IsRunning()) << "the program ended:\n" << Log();
        EXPECT_EQ(CHANGE_STATE_ERROR, eRefused) << Log();
        const std::string strLog = Log();
        EXPECT_NE(std::string::npos, strLog.find(SZ_REFUSED)) << strLog;
        EXPECT_NE(std::string::npos, strLog.find(strLine)) << strLog;
        std::string strReply;
        EXPECT_TRUE(m_client.Exchange(R"({"type":"Test","payload":"up"})", strReply)) << m_client.GetError();
        EXPECT_EQ(R"({"type":"Test","payload":"UP"})", strReply);

        RefuseThreads(false);
        const std::int32_t nAgain = AuthorizePetition(m_pointer);
        ASSERT_GE(nAgain, 0);
        const ChangeState eAgain = WaitForEnd(rProgram, nAgain);
        ASSERT_TRUE(rProgram.IsRunning()) << "the program ended:\n" << Log();
        ASSERT_EQ(CHANGE_STATE_FINISHED, eAgain) << Log();
        for (const std::string& strProblem : InstalledContentCheck::InstalledExactly(ProductDir(), {rLayer}))
            ADD_FAILURE() << strProblem;
    }

    const CCWProductRef m_pointer {CKRString("demo")};
};

// Costed first, the plan's warehouse client is already running: what cannot start is the
// install's own disk queue, when the first chunk is to be extracted.
TEST_F(ThreadLimitOnLibrarianPort, AnInstallWhoseDiskQueueCannotStartEndsInErrorAndFinishesOnceThreadsComeBack)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 3, 2, 20000);
    PeerProcess program;
    PublishAndStart(program, base);
    if (HasFatalFailure())
        return;
    const std::int32_t nStatus = StatusPetition(m_pointer);
    ASSERT_GE(nStatus, 0);
    ASSERT_EQ(CHANGE_STATE_READY_TO_START, WaitForState(nStatus, CHANGE_STATE_READY_TO_START).GetState()) << Log();
    ExpectRefusedThenInstalled(program, base, "Could not start an operation queue's thread: ");
}

// Refused from the first petition on, the plan's warehouse client has no thread to make its
// requests on: the petition ends in ERROR without asking the warehouse anything.
TEST_F(ThreadLimitOnLibrarianPort, AnInstallWhoseWarehouseClientCannotStartEndsInErrorAndFinishesOnceThreadsComeBack)
{
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 2, 2, 20000);
    PeerProcess program;
    PublishAndStart(program, base);
    if (HasFatalFailure())
        return;
    ExpectRefusedThenInstalled(program, base, "Could not start the content warehouse request thread: ");
    EXPECT_EQ(1, m_warehouse.CountRequests("/pointer/demo/win32"));
}

} // namespace
