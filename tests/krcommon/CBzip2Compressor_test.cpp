/*
 * Tests the bzip2 compressor adaptor by feeding it data in pieces and reading its stream back,
 * both with libbzip2's one-shot decompressor and with CBzip2Decompressor through
 * BufferedDataTransfer. Compress keeps the start, consume, finish order the compressor needs, and
 * StringConsumer and StringProducer hold the bytes in memory. Misuse is checked through the
 * messages LogCapture records.
 */
#include "krcommon/CBzip2Compressor.h"

#include "krcommon/CBzip2Decompressor.h"
#include "krcommon/DataTransfer.h"

#include "support/LogCapture.h"
#include "support/StringStreams.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstring>

namespace {

std::string Payload(std::size_t nSize)
{
    // Mildly compressible: text with a slowly changing twist.
    std::string strData(nSize, '\0');
    std::uint32_t uiState = 12345;
    for (std::size_t i = 0; i < nSize; ++i)
    {
        // A fixed seed and unsigned wrap-around give the same bytes on every call, so two Compress
        // results can be compared.
        uiState = uiState * 1103515245u + 12345u;
        // Each byte is the phrase's letter at i mod 22 raised by 0 to 3 from bits 28 and 29 of the
        // state, so the text repeats only loosely.
        strData[i] = static_cast<char>("layer chunk file hash "[i % 22] + ((uiState >> 28) & 3));
    }
    return strData;
}

// Feeds the data in pieces of uiPiece bytes with a shorter last piece; 5 bytes in pieces of 2 go
// as 2, 2, 1.
std::string Compress(const std::string& strData, std::uint32_t uiPiece)
{
    StringConsumer output;
    CBzip2Compressor compressor;
    EXPECT_TRUE(compressor.StartCompression(&output));
    for (std::size_t nAt = 0; nAt < strData.size(); nAt += uiPiece)
    {
        const std::size_t nLen = std::min<std::size_t>(uiPiece, strData.size() - nAt);
        EXPECT_TRUE(compressor.ConsumeData(strData.data() + nAt, static_cast<std::uint32_t>(nLen)));
    }
    EXPECT_TRUE(compressor.FinishCompression());
    EXPECT_EQ(compressor.GetBytesConsumed(), strData.size());
    return output.m_strData;
}

std::string BareDecompress(const std::string& strCompressed, std::size_t nExpected)
{
    // The 16 spare bytes leave room past nExpected; uiLen comes back as the count actually written
    // and the string is cut to it.
    std::string strOut(nExpected + 16, '\0');
    unsigned int uiLen = static_cast<unsigned int>(strOut.size());
    const int nResult = BZ2_bzBuffToBuffDecompress(strOut.data(), &uiLen, const_cast<char*>(strCompressed.data()),
                                                   static_cast<unsigned int>(strCompressed.size()), 0, 0);
    EXPECT_EQ(nResult, BZ_OK);
    strOut.resize(uiLen);
    return strOut;
}

} // namespace

TEST(CBzip2Compressor, RoundTripOfSeveralMegabytes)
{
    // Three MiB plus 17 spans several bzip2 blocks and leaves a last piece of only 17 bytes.
    const std::string strPayload = Payload(3 * 1024 * 1024 + 17);
    const std::string strCompressed = Compress(strPayload, 1024 * 1024);
    ASSERT_GT(strCompressed.size(), 10u);
    EXPECT_EQ(strCompressed.substr(0, 4), "BZh9"); // block size 9
    EXPECT_TRUE(BareDecompress(strCompressed, strPayload.size()) == strPayload);
    // Pieces of any size make the same stream.
    EXPECT_TRUE(Compress(strPayload, 777) == strCompressed);

    for (std::uint32_t uiPiece : {333u, 1024u * 1024u})
    {
        // The extra text after the stream checks that decompression stops at the stream's end.
        StringProducer input(strCompressed + "TAIL", uiPiece);
        StringConsumer output;
        CBzip2Decompressor expander;
        ASSERT_TRUE(expander.StartDecompression(&input));
        std::uint64_t uiMoved = 0;
        ASSERT_TRUE(BufferedDataTransfer(&expander, &output, LOCK_PRODUCER_BUFFERS, 1024 * 1024, &uiMoved));
        EXPECT_TRUE(output.m_strData == strPayload);
        EXPECT_EQ(uiMoved, strPayload.size());
        EXPECT_EQ(expander.GetBytesProduced(), strPayload.size());
        EXPECT_EQ(input.Rest(), "TAIL");
    }
}

TEST(CBzip2Compressor, EmptyInputGivesACompleteStream)
{
    // With empty data the piece loop never runs, so only start and finish make the stream.
    const std::string strCompressed = Compress("", 1);
    EXPECT_EQ(strCompressed.substr(0, 4), "BZh9");
    EXPECT_EQ(BareDecompress(strCompressed, 0), "");

    // The destructor finishes a running compression.
    StringConsumer output;
    {
        CBzip2Compressor compressor;
        ASSERT_TRUE(compressor.StartCompression(&output));
        ASSERT_TRUE(compressor.ConsumeData("abc", 3));
    }
    EXPECT_EQ(BareDecompress(output.m_strData, 3), "abc");
}

TEST(CBzip2Compressor, MisuseAndRefusingOutput)
{
    StringConsumer output;
    CBzip2Compressor compressor;
    LogCapture capture;
    // Before StartCompression there is no operation, so consuming fails.
    EXPECT_FALSE(compressor.ConsumeData("abc", 3));
    EXPECT_TRUE(capture.Has("m_pOper is NULL"));
    EXPECT_EQ(compressor.GetBytesConsumedByOutputBuffer(), 0u);
    // Finishing with nothing started still succeeds.
    EXPECT_TRUE(compressor.FinishCompression());
    EXPECT_FALSE(compressor.StartCompression(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pOutputConsumer"));

    ASSERT_TRUE(compressor.StartCompression(&output));
    // A second start while one runs is refused.
    EXPECT_FALSE(compressor.StartCompression(&output));
    EXPECT_TRUE(capture.Has("m_pOutputConsumer == 0 is false"));
    // Zero bytes may come with a null pointer; any count above zero may not.
    EXPECT_TRUE(compressor.ConsumeData(nullptr, 0));
    EXPECT_FALSE(compressor.ConsumeData(nullptr, 3));
    EXPECT_TRUE(capture.Has("Handed in NULL pvData"));

    // Bytes written into the compressor's own buffer are compressed at unlock.
    void* pvRoom = compressor.LockConsumerBuffer(4);
    ASSERT_NE(pvRoom, nullptr);
    // Finishing is refused while the compressor's own buffer is locked.
    EXPECT_FALSE(compressor.FinishCompression());
    EXPECT_TRUE(capture.Has("!IsConsumerBufferLocked() is false"));
    std::memcpy(pvRoom, "wxyz", 4);
    ASSERT_TRUE(compressor.UnlockConsumerBuffer(4));
    EXPECT_EQ(compressor.GetBytesConsumedByOutputBuffer(), 0u); // bzip2 holds a whole block first

    // The output buffer stays locked between calls and is given back at the finish.
    EXPECT_TRUE(output.IsConsumerBufferLocked());
    EXPECT_TRUE(compressor.FinishCompression());
    EXPECT_FALSE(output.IsConsumerBufferLocked());
    EXPECT_EQ(BareDecompress(output.m_strData, 4), "wxyz");

    // An output that gives no room fails; the adaptor still cleans up when it goes.
    StringConsumer refusing;
    // The output then refuses every lock, so the compressor gets no room to write into.
    refusing.m_bRefuseLock = true;
    capture.Clear();
    {
        CBzip2Compressor failing;
        ASSERT_TRUE(failing.StartCompression(&refusing));
        EXPECT_FALSE(failing.ConsumeData("abc", 3));
    }
    EXPECT_TRUE(capture.Has("Creation of m_pOper->bzStream.next_out failed")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call PrepareForCompress() failed"));
}
