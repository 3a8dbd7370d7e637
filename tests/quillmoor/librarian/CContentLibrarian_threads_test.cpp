#include "quillmoor/librarian/CContentLibrarian.h"

#include "LibrarianFixture.h"

#include "support/SteppingClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using ContentLibrarianThreadsTest = LibrarianFixture;

// The listen thread adds petitions and forgets each after a varying number of polls while the
// main loop, its clock a second further on every pass, times out every petition not polled in
// the last second. Forgets and time-outs meet in every order; each petition is deleted once.
TEST_F(ContentLibrarianThreadsTest, AForgetRacingATimeOutDeletesThePetitionOnce)
{
    SteppingClock objClock;
    m_spLibrarian->SetPetitionTimeOut(0s);
    const CCWProductRef arrKeys[] = {CCWProductRef::CreateProduct("Alpha"), CCWProductRef::CreateProduct("Beta")};
    std::atomic<bool> bStop {false};
    std::atomic<int> nAdded {0};

    std::thread threadListen([&] {
        std::vector<std::int32_t> vecOpen;
        int nStep = 0;
        while (!bStop)
        {
            m_spLibrarian->GatewayThreadUpdate();
            vecOpen.push_back(Add(arrKeys[nStep % 2]));
            ++nAdded;
            for (std::int32_t nToken : vecOpen)
                StatusOf(nToken);
            // Forget the oldest now and then, so some petitions are forgotten and some time out.
            if (nStep % 3 != 0 && !vecOpen.empty())
            {
                m_spLibrarian->RequestPetitionForget(vecOpen.front());
                vecOpen.erase(vecOpen.begin());
            }
            ++nStep;
            std::this_thread::sleep_for(std::chrono::milliseconds(nStep % 7));
        }
        for (std::int32_t nToken : vecOpen)
            m_spLibrarian->RequestPetitionForget(nToken);
    });

    for (int nPass = 0; nPass < 25; ++nPass)
    {
        objClock.Advance(1s);
        m_spLibrarian->MainThreadUpdate();
    }
    bStop = true;
    threadListen.join();

    // Let every petition still on its way back arrive and be deleted.
    m_spLibrarian->MainThreadUpdate();
    m_spLibrarian->GatewayThreadUpdate();
    EXPECT_LT(0, nAdded.load());
    EXPECT_EQ(nAdded.load(), m_spDeletions->load());
}

} // namespace
