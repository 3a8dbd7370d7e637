/*
 * Checks that concurrent AddRef and Release calls on one object lose no updates: four threads each
 * make 20000 balanced pairs while the test holds one reference, and afterwards the count must
 * still be exactly one.
 */
#include "krcommon/CRefObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CShared : public CRefObject
{
public:
    explicit CShared(std::atomic<int>& rnDestroyed) : m_rnDestroyed(rnDestroyed) {}
    ~CShared() override { ++m_rnDestroyed; }

private:
    std::atomic<int>& m_rnDestroyed;
};

} // namespace

// Pockets, descriptors and extensions are taken and given back from several threads at once.
TEST(CRefObject, ReferencesTakenOnManyThreadsAreCountedExactly)
{
    std::atomic<int> nDestroyed{0};
    auto* pShared = new CShared(nDestroyed);
    // This reference keeps the count at one or more during the race, so no thread can trigger
    // destruction.
    ASSERT_EQ(pShared->AddRef(), 1);

    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<bool> bGo{false};
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kThreads; ++i)
    {
        vecThreads.emplace_back([&] {
            // Threads spin until bGo is set, so their loops overlap as much as possible.
            while (!bGo.load())
                std::this_thread::yield();
            for (int n = 0; n < kRounds; ++n)
            {
                pShared->AddRef();
                pShared->Release();
            }
        });
    }
    bGo = true;
    for (std::thread& rThread : vecThreads)
        rThread.join();

    EXPECT_EQ(nDestroyed.load(), 0);
    // AddRef returning 2 shows that all 80000 pairs balanced; the two releases then bring the
    // count to zero and destroy the object once.
    EXPECT_EQ(pShared->AddRef(), 2);
    EXPECT_EQ(pShared->Release(), 1);
    EXPECT_EQ(pShared->Release(), 0);
    EXPECT_EQ(nDestroyed.load(), 1);
}
