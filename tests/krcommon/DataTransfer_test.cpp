/*
 * Exercises BufferedDataTransfer, which moves bytes from a producer to a consumer by locking
 * either the producer's buffers or the consumer's. It takes a buffer size and an in-out count that
 * carries a limit in and the moved total out. The memory producer and consumer record each piece
 * delivered, so tests check piece sizes, limits, argument refusal, and that every lock is released
 * after success or failure. A memory-mapped file shows a producer whose lock can hand over more
 * than the limit asks for.
 */
#include "krcommon/DataTransfer.h"

#include "krcommon/CMemMapFileStream.h"

#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Transfer buffer size used throughout; no delivered piece is larger than this.
constexpr std::uint32_t MIB = 1024 * 1024;
} // namespace

TEST(DataTransfer, BothModesMoveEverythingInPieces)
{
    struct Case
    {
        BufferBehavior eBehavior;
        std::size_t nSize;
        std::uint64_t uiLimit;
        std::uint64_t uiMoved;
        std::vector<std::uint32_t> vecPieces;
    };
    // A limit of 0 means no limit. With a 1500000 limit and 1 MiB buffers the pieces are 1048576
    // and 1500000 - 1048576 = 451424. A limit above the source size moves just the 100 bytes
    // there, and an empty source delivers no pieces.
    const Case aCases[] = {
        {LOCK_PRODUCER_BUFFERS, 2 * MIB + 10, 0, 2 * MIB + 10, {MIB, MIB, 10}},
        {LOCK_CONSUMER_BUFFERS, 2 * MIB + 10, 0, 2 * MIB + 10, {MIB, MIB, 10}},
        {LOCK_CONSUMER_BUFFERS, 2 * MIB, 1500000, 1500000, {MIB, 451424}},
        {LOCK_PRODUCER_BUFFERS, 2 * MIB, 1500000, 1500000, {MIB, 451424}},
        {LOCK_PRODUCER_BUFFERS, 0, 0, 0, {}},
        {LOCK_CONSUMER_BUFFERS, 100, 1000, 100, {100}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.eBehavior << " " << c.nSize << " " << c.uiLimit);
        const std::string strContent = TestPattern(c.nSize);
        MemoryProducer producer(strContent);
        MemoryConsumer consumer;
        // The same variable passes the limit in and receives the moved total.
        std::uint64_t uiCount = c.uiLimit;
        ASSERT_TRUE(BufferedDataTransfer(&producer, &consumer, c.eBehavior, MIB, &uiCount));
        EXPECT_EQ(uiCount, c.uiMoved);
        EXPECT_EQ(consumer.m_vecPieces, c.vecPieces);
        EXPECT_TRUE(consumer.m_strData == strContent.substr(0, c.uiMoved));
        EXPECT_FALSE(producer.IsProducerBufferLocked());
        EXPECT_FALSE(consumer.IsConsumerBufferLocked());
    }
}

TEST(DataTransfer, ProducerLockGivesTheConsumerWhatTheLockOffered)
{
    // The mapped stream offers a whole window, so a limit can be passed by the last piece.
    TempDir dir;
    const std::string strContent = TestPattern(2 * MIB);
    CMemMapFileStream input;
    ASSERT_TRUE(input.Open(FileName(dir.WriteFile("in", strContent))));
    MemoryConsumer consumer;
    std::uint64_t uiCount = 1500000;
    ASSERT_TRUE(BufferedDataTransfer(&input, &consumer, LOCK_PRODUCER_BUFFERS, MIB, &uiCount));
    // The second lock offers a whole 1 MiB window, although only 451424 bytes remained under the
    // limit. So 2 MiB move and the out count exceeds the limit.
    EXPECT_EQ(uiCount, 2u * MIB);
    EXPECT_EQ(consumer.m_vecPieces, std::vector<std::uint32_t>({MIB, MIB}));
}

TEST(DataTransfer, RefusesBadArguments)
{
    LogCapture capture;
    MemoryProducer producer("abc");
    MemoryConsumer consumer;
    // A behavior value other than the two named modes is refused and logged at level 1 on the KR
    // Common channel.
    EXPECT_FALSE(BufferedDataTransfer(&producer, &consumer, static_cast<BufferBehavior>(2), MIB));
    EXPECT_TRUE(capture.Has("Invalid buffer behavior 2"));
    EXPECT_EQ(capture.Find("Invalid buffer behavior 2")->strChannel, "KR Common");
    EXPECT_EQ(capture.Find("Invalid buffer behavior 2")->nLevel, 1);
    EXPECT_FALSE(BufferedDataTransfer(nullptr, &consumer, LOCK_PRODUCER_BUFFERS, MIB));
    EXPECT_TRUE(capture.Has("Handed in NULL pProducer"));
    EXPECT_FALSE(BufferedDataTransfer(&producer, nullptr, LOCK_PRODUCER_BUFFERS, MIB));
    EXPECT_TRUE(capture.Has("Handed in NULL pConsumer"));
    // None of the refused calls delivers anything to the consumer.
    EXPECT_TRUE(consumer.m_strData.empty());
}

TEST(DataTransfer, FailuresStopTheTransferAndEndTheLocks)
{
    struct Case
    {
        BufferBehavior eBehavior;
        bool bConsumerFails;
        std::vector<std::string> vecTexts;
    };
    // Each case makes one side fail once its first MiB has passed, and lists the log messages that
    // must appear for that mode and side.
    const Case aCases[] = {
        {LOCK_PRODUCER_BUFFERS, true, {"Call pConsumer->ConsumeData(pvInputBuffer, sizeThisbuffer) failed"}},
        {LOCK_PRODUCER_BUFFERS, false,
         {"Call ProduceData(m_arrProducerBuffer.get(), pByteCount) failed", "Creation of m_pvBuffer failed",
          "pvInputBuffer is NULL"}},
        {LOCK_CONSUMER_BUFFERS, false, {"Call pProducer->ProduceData(pvOutputBuffer, &bytesProduced) failed"}},
        {LOCK_CONSUMER_BUFFERS, true,
         {"Call ConsumeData(m_arrConsumerBuffer.get(), bytesConsumed) failed",
          "Call m_pConsumer->UnlockConsumerBuffer(m_bytesConsumed) failed"}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.vecTexts.front());
        LogCapture capture;
        MemoryProducer producer(TestPattern(3 * MIB));
        MemoryConsumer consumer;
        (c.bConsumerFails ? consumer.m_uiFailAfter : producer.m_uiFailAfter) = MIB;
        std::uint64_t uiCount = 0;
        const bool bResult = BufferedDataTransfer(&producer, &consumer, c.eBehavior, MIB, &uiCount);
        for (const std::string& strText : c.vecTexts)
            EXPECT_TRUE(capture.Has(strText)) << strText << "\n" << capture.Dump();
        EXPECT_FALSE(producer.IsProducerBufferLocked());
        EXPECT_FALSE(consumer.IsConsumerBufferLocked());
        // Also a failed unlock fails the transfer: the bytes were not taken in.
        EXPECT_FALSE(bResult);
        // The out count is 0 on failure even though 1 MiB was delivered.
        EXPECT_EQ(uiCount, 0u);
        EXPECT_EQ(consumer.m_strData.size(), MIB);
    }
}

TEST(DataTransfer, AFailedConsumerLeavesTheProducerWhereItWas)
{
    TempDir dir;
    LogCapture capture;
    CMemMapFileStream input;
    ASSERT_TRUE(input.Open(FileName(dir.WriteFile("in", "some bytes"))));
    MemoryConsumer consumer;
    consumer.m_uiFailAfter = 0;
    // The consumer fails on the first piece. The mapped file's produced count stays 0, so the
    // locked bytes are not counted as produced.
    EXPECT_FALSE(BufferedDataTransfer(&input, &consumer, LOCK_PRODUCER_BUFFERS, MIB));
    EXPECT_EQ(input.GetBytesProduced(), 0u);
    EXPECT_FALSE(input.IsProducerBufferLocked());
}
