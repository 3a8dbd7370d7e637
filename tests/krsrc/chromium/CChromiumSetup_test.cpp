#include "krsrc/chromium/CChromiumSetup.h"

#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(CChromiumSetup, NestedInitThreadKeepsOneLoopUntilTheLastCleanup)
{
    ASSERT_EQ(CChromiumSetup::GetThreadMessageLoop(), nullptr);
    EXPECT_TRUE(CChromiumSetup::InitThread());
    CMessageLoop* pLoop = CChromiumSetup::GetThreadMessageLoop();
    ASSERT_NE(pLoop, nullptr);
    EXPECT_TRUE(CChromiumSetup::InitThread());
    EXPECT_EQ(CChromiumSetup::GetThreadMessageLoop(), pLoop);
    EXPECT_EQ(CChromiumSetup::GetThreadUseCount(), 2);

    EXPECT_TRUE(CChromiumSetup::CleanupThread());
    EXPECT_EQ(CChromiumSetup::GetThreadMessageLoop(), pLoop);
    EXPECT_EQ(CChromiumSetup::GetThreadUseCount(), 1);
    EXPECT_TRUE(CChromiumSetup::CleanupThread());
    EXPECT_EQ(CChromiumSetup::GetThreadMessageLoop(), nullptr);
    EXPECT_EQ(CChromiumSetup::GetThreadUseCount(), 0);
}

TEST(CChromiumSetup, CleanupAndPollWithoutSetUpDoNothing)
{
    StreamCapture output(STDOUT_FILENO);
    EXPECT_TRUE(CChromiumSetup::CleanupThread());
    EXPECT_TRUE(CChromiumSetup::PollThread());
    EXPECT_EQ(CChromiumSetup::GetThreadUseCount(), 0);
    EXPECT_EQ(output.Finish(), "");
}

TEST(CChromiumSetup, PollThreadRunsPostedWorkUntilIdle)
{
    ASSERT_TRUE(CChromiumSetup::InitThread());
    CMessageLoop* pLoop = CChromiumSetup::GetThreadMessageLoop();
    std::vector<int> vecRan;
    pLoop->PostTask([&] {
        vecRan.push_back(1);
        // Work posted by work runs in the same poll.
        pLoop->PostTask([&] { vecRan.push_back(3); });
    });
    pLoop->PostTask([&] { vecRan.push_back(2); });
    EXPECT_TRUE(vecRan.empty());
    EXPECT_TRUE(CChromiumSetup::PollThread());
    EXPECT_EQ(vecRan, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(pLoop->HasPendingWork());
    EXPECT_TRUE(CChromiumSetup::CleanupThread());
}

TEST(CChromiumSetup, InvalidRefCountIsPrintedAndChangesNothing)
{
    struct Case
    {
        int nCount;
        bool (*pfCall)();
        const char* szPrinted;
    };
    const Case aCases[] = {
        {-1, &CChromiumSetup::InitThread, "Invalid ref count -1\n"},
        {-1, &CChromiumSetup::CleanupThread, "Invalid ref count -1\n"},
        {0, &CChromiumSetup::CleanupThread, "Invalid ref count 0\n"},
    };
    for (const Case& c : aCases)
    {
        CChromiumSetup::SetThreadUseCountForTesting(c.nCount);
        StreamCapture output(STDOUT_FILENO);
        EXPECT_TRUE(c.pfCall());
        EXPECT_EQ(output.Finish(), c.szPrinted);
        EXPECT_EQ(CChromiumSetup::GetThreadUseCount(), c.nCount);
        EXPECT_EQ(CChromiumSetup::GetThreadMessageLoop(), nullptr);
    }
    // A count of 1 is a valid record again; its cleanup removes it.
    CChromiumSetup::SetThreadUseCountForTesting(1);
    EXPECT_TRUE(CChromiumSetup::CleanupThread());
    EXPECT_EQ(CChromiumSetup::GetThreadUseCount(), 0);
}

TEST(CChromiumSetup, DestructorPrintsCleaningUp)
{
    struct Setup : CChromiumSetup
    {
    };
    StreamCapture output(STDOUT_FILENO);
    {
        Setup setup;
    }
    EXPECT_EQ(output.Finish(), "Cleaning up!\n");
}
