#include "quillmoor/services/CReaderWriterLock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CReaderWriterLock, WriterWaitsForAReaderThatLetsGoInTime)
{
    const char* const szPath = "/games/content/Waiting/product.xml";
    CReaderWriterLock reader(szPath);
    ASSERT_EQ(reader.AcquireReadLock(), LOCK_ATTEMPT_LOCKED);

    // The reader lets go once the writer holds every other read slot, that is once a probe
    // reader finds no free slot: the writer is then waiting for this one.
    std::thread readerThread([&] {
        CReaderWriterLock probe(szPath);
        for (;;)
        {
            const LockAttemptResult eResult = probe.AcquireReadLock();
            if (eResult == LOCK_ATTEMPT_LOCKED)
                probe.ReleaseReadLock();
            if (eResult != LOCK_ATTEMPT_LOCKED)
                break;
            std::this_thread::yield();
        }
        reader.ReleaseReadLock();
    });
    CReaderWriterLock writer(szPath);
    EXPECT_EQ(writer.AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    readerThread.join();
    EXPECT_TRUE(writer.HasWriteLock());
}
