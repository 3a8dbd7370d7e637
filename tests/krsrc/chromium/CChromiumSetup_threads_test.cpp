#include "krsrc/chromium/CChromiumSetup.h"
#include "krsrc/chromium/CLibChromium.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(CChromiumSetupThreads, EachThreadOwnsItsLoopAndRunsOnlyItsOwnWork)
{
    ASSERT_TRUE(CChromiumSetup::InitThread());
    CMessageLoop* pMainLoop = CChromiumSetup::GetThreadMessageLoop();
    std::atomic<int> nMainRuns{0};

    constexpr int THREADS = 4;
    std::vector<std::thread> vecThreads;
    std::atomic<int> nOwnRuns{0};
    for (int i = 0; i < THREADS; ++i)
    {
        vecThreads.emplace_back([&] {
            // A new thread starts without a loop; its set-up does not touch the main thread's.
            EXPECT_EQ(CChromiumSetup::GetThreadMessageLoop(), nullptr);
            EXPECT_TRUE(CChromiumSetup::InitThread());
            CMessageLoop* pLoop = CChromiumSetup::GetThreadMessageLoop();
            EXPECT_NE(pLoop, pMainLoop);
            const std::thread::id idOwner = std::this_thread::get_id();
            pLoop->PostTask([&, idOwner] {
                EXPECT_EQ(std::this_thread::get_id(), idOwner);
                ++nOwnRuns;
            });
            // Work for the main thread, posted from here, waits for the main thread's poll.
            pMainLoop->PostTask([&] { ++nMainRuns; });
            EXPECT_TRUE(CChromiumSetup::PollThread());
            EXPECT_TRUE(CChromiumSetup::CleanupThread());
            EXPECT_EQ(CChromiumSetup::GetThreadMessageLoop(), nullptr);
        });
    }
    for (std::thread& t : vecThreads)
        t.join();
    EXPECT_EQ(nOwnRuns.load(), THREADS);
    EXPECT_EQ(nMainRuns.load(), 0);
    EXPECT_TRUE(CChromiumSetup::PollThread());
    EXPECT_EQ(nMainRuns.load(), THREADS);
    EXPECT_TRUE(CChromiumSetup::CleanupThread());
}

TEST(CChromiumSetupThreads, VerifyInitializedFromManyThreadsMakesOneUse)
{
    std::vector<std::thread> vecThreads;
    std::atomic<int> nTrue{0};
    for (int i = 0; i < 8; ++i)
        vecThreads.emplace_back([&] {
            if (CLibChromium::VerifyInitialized())
                ++nTrue;
        });
    for (std::thread& t : vecThreads)
        t.join();
    EXPECT_EQ(nTrue.load(), 8);
    EXPECT_EQ(CLibChromium::GetUseCount(), 1);
}
