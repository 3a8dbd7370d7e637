/*
 * Checks the simple-buffer producer through MemoryProducer. A lock shows the next bytes of the
 * source, and the unlock says how many of them were taken. The bytes not taken are the first ones
 * handed out by the next ProduceData or lock. A lock near the end gives what is left, and misuse
 * or a failing ProduceData is refused with the step named in the log.
 */
#include "support/LogCapture.h"
#include "support/MemoryStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Letters A to Z repeat, so a read shifted by anything but a multiple of 26 shows as wrong
// letters.
std::string Alphabet(std::size_t nLength)
{
    std::string str;
    for (std::size_t i = 0; i < nLength; ++i)
        str += static_cast<char>('A' + i % 26);
    return str;
}

std::string Take(const void* pv, std::uint32_t uiCount)
{
    return std::string(static_cast<const char*>(pv), uiCount);
}
} // namespace

TEST(CDataProducerWithSimpleBuffer, BytesNotTakenComeFirstAfterwards)
{
    const std::string strSource = Alphabet(300);

    // Through ProduceData.
    {
        MemoryProducer producer(strSource);
        std::uint32_t uiCount = 100;
        const void* pv = producer.LockProducerBuffer(&uiCount);
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(uiCount, 100u);
        EXPECT_EQ(Take(pv, 100), strSource.substr(0, 100));
        // Only 40 of the 100 locked bytes are taken, and the other 60 wait for the next read.
        EXPECT_TRUE(producer.UnlockProducerBuffer(40));

        char aBuffer[80];
        std::uint32_t uiRead = sizeof(aBuffer);
        EXPECT_TRUE(producer.ProduceData(aBuffer, &uiRead));
        // The 80-byte read gets the 60 waiting bytes and then 20 fresh ones, which is source bytes
        // 40 to 119.
        EXPECT_EQ(Take(aBuffer, uiRead), strSource.substr(40, 80));
    }
    // Through another lock: fewer waiting than wanted, then more waiting than wanted.
    {
        MemoryProducer producer(strSource);
        std::uint32_t uiCount = 100;
        ASSERT_NE(producer.LockProducerBuffer(&uiCount), nullptr);
        EXPECT_TRUE(producer.UnlockProducerBuffer(40));

        uiCount = 150;
        // 150 are wanted with only 60 waiting, so more must be fetched behind them to give bytes
        // 40 to 189 as one block.
        const void* pv = producer.LockProducerBuffer(&uiCount);
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(uiCount, 150u);
        EXPECT_EQ(Take(pv, 150), strSource.substr(40, 150));
        EXPECT_TRUE(producer.UnlockProducerBuffer(10));

        // After 10 of the 150 are taken, 140 wait, which is more than the 20 wanted, so the lock
        // gives bytes 50 to 69 from them.
        uiCount = 20;
        pv = producer.LockProducerBuffer(&uiCount);
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(uiCount, 20u);
        EXPECT_EQ(Take(pv, 20), strSource.substr(50, 20));
        EXPECT_TRUE(producer.UnlockProducerBuffer(20));
    }
}

TEST(CDataProducerWithSimpleBuffer, LockAtTheEndOfTheSourceGivesWhatIsLeft)
{
    MemoryProducer producer("short");
    std::uint32_t uiCount = 100;
    const void* pv = producer.LockProducerBuffer(&uiCount);
    ASSERT_NE(pv, nullptr);
    // Wanting 100 from a 5-byte source still succeeds, with the count lowered to 5.
    EXPECT_EQ(uiCount, 5u);
    EXPECT_EQ(Take(pv, uiCount), "short");
    EXPECT_TRUE(producer.UnlockProducerBuffer(5));
}

TEST(CDataProducerWithSimpleBuffer, RefusesMisuse)
{
    LogCapture capture;
    MemoryProducer producer(Alphabet(50));
    EXPECT_EQ(producer.LockProducerBuffer(nullptr), nullptr);
    EXPECT_TRUE(capture.Has("Handed in NULL pByteCount"));
    std::uint32_t uiCount = 0;
    EXPECT_EQ(producer.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_TRUE(capture.Has("byteCount > 0 is false"));
    EXPECT_FALSE(producer.UnlockProducerBuffer(0));
    EXPECT_TRUE(capture.Has("IsProducerBufferLocked() is false"));

    uiCount = 10;
    ASSERT_NE(producer.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_EQ(producer.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_TRUE(capture.Has("!IsProducerBufferLocked() is false"));
    // Unlocking 11 of 10 fails and the lock stays, so a 0-byte unlock can still end it.
    EXPECT_FALSE(producer.UnlockProducerBuffer(11));
    EXPECT_TRUE(capture.Has("bytesProduced <= m_producerBufferBytesRemaining is false"));
    EXPECT_TRUE(producer.IsProducerBufferLocked());
    EXPECT_TRUE(producer.UnlockProducerBuffer(0));

    // The 10 bytes still wait; producing the rest fails.
    producer.m_uiFailAfter = 0;
    uiCount = 20;
    // Wanting 20 with 10 waiting needs a ProduceData for the rest. That call fails, the lock
    // returns null, and no lock is left open.
    EXPECT_EQ(producer.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_TRUE(
        capture.Has("Call ProduceData(m_pProducerBufferValidStart + m_producerBufferBytesRemaining, &byteCount) failed"));
    EXPECT_FALSE(producer.IsProducerBufferLocked());

    MemoryProducer failing(Alphabet(50));
    failing.m_uiFailAfter = 0;
    uiCount = 10;
    // With nothing waiting, the failure names the fill of the whole buffer instead.
    EXPECT_EQ(failing.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_TRUE(capture.Has("Call ProduceData(m_arrProducerBuffer.get(), pByteCount) failed"));
}
