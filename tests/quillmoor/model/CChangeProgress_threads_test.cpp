/*
 * Four workers each add 3 to the installed count and 1 to the downloaded count 20000 times while
 * the main thread copies the record 1000 times. No copy may show a smaller installed count than
 * the copy before it. After the join the totals must be exact, 240000 and 80000, so any lost
 * addition fails the test.
 */
#include "quillmoor/model/CChangeProgress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Workers add to the counts while the plan's thread copies the record.
TEST(CChangeProgress, CopiesWhileWorkersAdd)
{
    constexpr int THREADS = 4;
    constexpr int ADDS = 20000;
    CChangeProgress objProgress;
    std::vector<std::thread> vecWorkers;
    for (int i = 0; i < THREADS; ++i)
    {
        vecWorkers.emplace_back([&objProgress] {
            for (int n = 0; n < ADDS; ++n)
            {
                objProgress.m_uBytesInstalled += 3;
                objProgress.m_uBytesDownloaded += 1;
            }
        });
    }
    std::uint64_t uLastInstalled = 0;
    for (int n = 0; n < 1000; ++n)
    {
        const CChangeProgress objCopy(objProgress);
        EXPECT_GE(objCopy.m_uBytesInstalled, uLastInstalled);
        uLastInstalled = objCopy.m_uBytesInstalled;
    }
    for (std::thread& worker : vecWorkers)
        worker.join();
    const CChangeProgress objFinal(objProgress);
    EXPECT_EQ(objFinal.m_uBytesInstalled, 3u * THREADS * ADDS);
    EXPECT_EQ(objFinal.m_uBytesDownloaded, 1u * THREADS * ADDS);
    EXPECT_EQ(objFinal.m_uBytesUninstalled, 0u);
}
