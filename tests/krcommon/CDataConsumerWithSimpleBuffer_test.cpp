/*
 * Checks the simple-buffer consumer through MemoryConsumer. A lock hands out a buffer, and the
 * unlock passes only the bytes taken on to ConsumeData. Misuse is refused with a logged
 * precondition: unlocking when nothing is locked, a zero-byte lock, a second lock, or unlocking
 * more than was locked.
 */
#include "support/LogCapture.h"
#include "support/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CDataConsumerWithSimpleBuffer, UnlockPassesExactlyTheBytesTakenToConsumeData)
{
    MemoryConsumer consumer;
    char* pBuffer = static_cast<char*>(consumer.LockConsumerBuffer(10));
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_TRUE(consumer.IsConsumerBufferLocked());
    std::memcpy(pBuffer, "abcdefghij", 10);

    EXPECT_TRUE(consumer.UnlockConsumerBuffer(4));
    EXPECT_FALSE(consumer.IsConsumerBufferLocked());
    EXPECT_EQ(consumer.m_strData, "abcd");
    // One piece of 4 is recorded, which shows that the 10 locked bytes were cut to the 4 taken
    // before they reached ConsumeData.
    EXPECT_EQ(consumer.m_vecPieces, std::vector<std::uint32_t>({4}));

    // The array is kept and reused by a smaller lock.
    EXPECT_EQ(consumer.LockConsumerBuffer(3), pBuffer);
    EXPECT_TRUE(consumer.UnlockConsumerBuffer(0));
}

TEST(CDataConsumerWithSimpleBuffer, RefusesMisuse)
{
    LogCapture capture;
    MemoryConsumer consumer;
    EXPECT_FALSE(consumer.UnlockConsumerBuffer(0));
    EXPECT_TRUE(capture.Has("IsConsumerBufferLocked() is false"));
    EXPECT_EQ(consumer.LockConsumerBuffer(0), nullptr);
    EXPECT_TRUE(capture.Has("byteCount > 0 is false"));

    ASSERT_NE(consumer.LockConsumerBuffer(10), nullptr);
    EXPECT_EQ(consumer.LockConsumerBuffer(10), nullptr);
    EXPECT_TRUE(capture.Has("!IsConsumerBufferLocked() is false"));
    // Unlocking 11 of 10 locked bytes fails, yet the lock is kept and nothing is passed on.
    EXPECT_FALSE(consumer.UnlockConsumerBuffer(11));
    EXPECT_TRUE(capture.Has("bytesConsumed <= m_sizeLastConsumerBuffer is false"));
    EXPECT_TRUE(consumer.IsConsumerBufferLocked());
    EXPECT_TRUE(consumer.m_strData.empty());

    // A failing ConsumeData fails the unlock, which still ends the lock.
    consumer.m_uiFailAfter = 0;
    EXPECT_FALSE(consumer.UnlockConsumerBuffer(5));
    EXPECT_TRUE(capture.Has("Call ConsumeData(m_arrConsumerBuffer.get(), bytesConsumed) failed"));
    EXPECT_FALSE(consumer.IsConsumerBufferLocked());
}
