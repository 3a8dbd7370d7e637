// The librarian program with the standard streams a host may leave it: closed, or output into a
// pipe whose reader has gone. Neither changes what it does.

#include "LibrarianProgramFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class StandardStreamsOnLibrarianPort : public LibrarianProgramFixture
{
protected:
    void SetUp() override
    {
        LibrarianProgramFixture::SetUp();
        Publish("1.0", {ContentMaker::GenerateLayer("base", 1, 2, 2, 3000)});
    }
    // The published pointer installed through the program: its final state.
    ChangeState Install()
    {
        const std::int32_t nToken = AuthorizePetition(CCWProductRef(CKRString("demo")));
        return nToken < 0 ? CHANGE_STATE_ERROR : WaitForState(nToken, CHANGE_STATE_FINISHED).GetState();
    }
};

TEST_F(StandardStreamsOnLibrarianPort, StartedWithThemClosedItHasDevNullInTheirPlaceAndInstalls)
{
    PeerProcess program;
    program.CloseStandardStreams();
    ASSERT_TRUE(StartProgram(program, "librarian.log"));
    const std::vector<std::string> vecDevNull(3, "/dev/null");
    EXPECT_EQ(vecDevNull, PeerProcess::StandardStreams(program.Pid()));
    EXPECT_EQ(CHANGE_STATE_FINISHED, Install());
    EXPECT_EQ(vecDevNull, PeerProcess::StandardStreams(program.Pid()));
}

// A supervisor that held the log has ended: each later line is dropped, and the program goes on.
TEST_F(StandardStreamsOnLibrarianPort, OutputIntoAPipeWhoseReaderHasGoneEndsNeitherAnInstallNorTheProgram)
{
    int aPipe[2];
    ASSERT_EQ(0, ::pipe2(aPipe, O_CLOEXEC));
    PeerProcess program;
    program.SendOutputTo(aPipe[1]);
    const bool bStarted = StartProgram(program, "librarian.log");
    ::close(aPipe[1]);
    ::close(aPipe[0]);
    ASSERT_TRUE(bStarted);

    EXPECT_EQ(CHANGE_STATE_FINISHED, Install());
    std::string strReply;
    EXPECT_TRUE(m_client.Exchange(R"({"type":"Test","payload":"later"})", strReply)) << m_client.GetError();
    EXPECT_TRUE(program.IsRunning());
}

} // namespace
