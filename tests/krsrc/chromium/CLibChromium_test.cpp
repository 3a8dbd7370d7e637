#include "krsrc/chromium/CLibChromium.h"

#include "krsrc/chromium/CChromiumSetup.h"

#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Brings the process-wide count to 0 for the test and puts it back afterwards, so the tests
// hold whichever order they run in.
class DrainedUseCount
{
public:
    DrainedUseCount() : m_nSaved(CLibChromium::GetUseCount())
    {
        for (int i = 0; i < m_nSaved; ++i)
            CLibChromium::DecUseCount();
    }
    ~DrainedUseCount()
    {
        while (CLibChromium::GetUseCount() > m_nSaved)
            CLibChromium::DecUseCount();
        while (CLibChromium::GetUseCount() < m_nSaved)
            CLibChromium::IncUseCount();
    }

private:
    int m_nSaved;
};

} // namespace

TEST(CLibChromium, FirstUserInitialisesAndLastCleansUp)
{
    DrainedUseCount drained;
    ASSERT_EQ(CLibChromium::GetUseCount(), 0);
    EXPECT_EQ(CChromiumSetup::GetNetLog(), nullptr);

    LogCapture capture;
    StreamCapture debugOutput(STDERR_FILENO);
    EXPECT_TRUE(CLibChromium::IncUseCount());
    EXPECT_NE(CChromiumSetup::GetNetLog(), nullptr);
    EXPECT_NE(CChromiumSetup::GetBoundNetLog(), nullptr);
    EXPECT_TRUE(CLibChromium::IncUseCount());
    EXPECT_TRUE(CLibChromium::DecUseCount());
    EXPECT_NE(CChromiumSetup::GetNetLog(), nullptr);
    EXPECT_TRUE(CLibChromium::DecUseCount());
    EXPECT_EQ(CChromiumSetup::GetNetLog(), nullptr);
    EXPECT_EQ(CChromiumSetup::GetBoundNetLog(), nullptr);

    EXPECT_EQ(debugOutput.Finish(), "Initializing libchromium\r\nCleaning up libchromium\r\n");
    const std::vector<std::string> vecExpected = {
        "Initializing libchromium",
        "Incremented libchromium use count to 1",
        "Incremented libchromium use count to 2",
        "Decremented libchromium use count to 1",
        "Decremented libchromium use count to 0",
        "Cleaning up libchromium",
    };
    EXPECT_EQ(capture.Texts(), vecExpected);
    for (const CapturedLogLine& line : capture.Lines())
    {
        EXPECT_EQ(line.strChannel, "Quillmoor");
        EXPECT_EQ(line.nLevel, 7);
        EXPECT_EQ(line.strFile, "CLibChromium.cpp");
    }
    EXPECT_EQ(capture.Find("Initializing libchromium")->strFunction, "CLibChromium::IncUseCount");
    EXPECT_EQ(capture.Find("Cleaning up libchromium")->strFunction, "CLibChromium::DecUseCount");
}

TEST(CLibChromium, DecUseCountAtZeroIsRefusedAndChangesNothing)
{
    DrainedUseCount drained;
    LogCapture capture;
    StreamCapture debugOutput(STDERR_FILENO);
    EXPECT_FALSE(CLibChromium::DecUseCount());
    EXPECT_EQ(CLibChromium::GetUseCount(), 0);
    EXPECT_EQ(debugOutput.Finish(), "");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].strText, "s_nRefCount > 0 is false");
    EXPECT_EQ(capture.Lines()[0].strChannel, "Verification");
}

TEST(CLibChromium, ScopeHoldsOneUseForItsLife)
{
    DrainedUseCount drained;
    {
        CLibChromium::Scope scope;
        EXPECT_TRUE(scope.Succeeded());
        EXPECT_EQ(CLibChromium::GetUseCount(), 1);
    }
    EXPECT_EQ(CLibChromium::GetUseCount(), 0);
}

TEST(CLibChromium, VerifyInitializedMakesTheProcessScopeOnce)
{
    EXPECT_TRUE(CLibChromium::VerifyInitialized());
    const int nAfterFirst = CLibChromium::GetUseCount();
    EXPECT_GE(nAfterFirst, 1);
    LogCapture capture;
    EXPECT_TRUE(CLibChromium::VerifyInitialized());
    EXPECT_EQ(CLibChromium::GetUseCount(), nAfterFirst);
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    EXPECT_NE(CChromiumSetup::GetNetLog(), nullptr);
}
