/*
 * Runs the bzip2 decompressor on bad input and on misuse, and checks that each failure is refused
 * with its own logged message. Test streams come from bzlib's one-shot compressor run over a byte
 * pattern, and are then damaged, cut, or replaced. A string producer feeds each stream in
 * 4096-byte pieces through BufferedDataTransfer into a string consumer. StartDecompression must
 * come before ProduceData, and it is accepted only once per decompressor.
 */
#include "krcommon/CBzip2Decompressor.h"

#include "krcommon/DataTransfer.h"

#include "support/LogCapture.h"
#include "support/StringStreams.h"

#include <gtest/gtest.h>

#include <bzlib.h>

namespace {

std::string PatternedPayload(std::size_t nSize)
{
    std::string strData(nSize, '\0');
    // Each byte mixes the index with its high bits, and the cast keeps the low 8 bits. For
    // example, i = 33 gives 231 ^ 1 = 230, so the payload is not a constant fill.
    for (std::size_t i = 0; i < nSize; ++i)
        strData[i] = static_cast<char>((i * 7) ^ (i >> 5));
    return strData;
}

std::string Compress(const std::string& strData)
{
    // The buffer is the input size plus 1% plus 700 bytes, so the 200000-byte payload gets 202700
    // bytes. uiLen goes in as that capacity and comes back as the compressed length, and the
    // string is trimmed to it.
    std::string strOut(strData.size() + strData.size() / 100 + 700, '\0');
    unsigned int uiLen = static_cast<unsigned int>(strOut.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(strOut.data(), &uiLen, const_cast<char*>(strData.data()),
                                       static_cast<unsigned int>(strData.size()), 9, 0, 0),
              BZ_OK);
    strOut.resize(uiLen);
    return strOut;
}

} // namespace

TEST(CBzip2Decompressor, BadStreamsFailWithTheirMessages)
{
    const std::string strGood = Compress(PatternedPayload(200000));
    std::string strCorrupt = strGood;
    // The stream is changed at one byte in the middle, so it still starts but the case expects an
    // integrity error instead of a magic-bytes error.
    strCorrupt[strCorrupt.size() / 2] ^= 0x21;
    // A truncated stream and an empty input both run out of input before the output is done, so
    // both cases expect this one message.
    const char* const szCutShort = "Input producer has no more data, but we haven't finished producing output.  Either "
                                   "too much data was asked for, or the input producer is corrupt.";
    struct Case
    {
        const char* szName;
        std::string strInput;
        std::string strExpected;
    };
    const Case aCases[] = {
        {"no magic", "PK\x03\x04 not bzip2", "BZ2_bzDecompress ERROR: Stream doesn't begin with magic bytes."},
        {"corrupt", strCorrupt, "BZ2_bzDecompress ERROR: Data integrity error."},
        {"cut short", strGood.substr(0, strGood.size() - 5), szCutShort},
        {"empty", "", szCutShort},
    };
    for (const Case& c : aCases)
    {
        StringProducer input(c.strInput, 4096);
        StringConsumer output;
        LogCapture capture;
        {
            CBzip2Decompressor expander;
            // Starting succeeds even for bad input, because each error is expected only once the
            // transfer reads the stream.
            ASSERT_TRUE(expander.StartDecompression(&input));
            EXPECT_FALSE(BufferedDataTransfer(&expander, &output, LOCK_CONSUMER_BUFFERS, 1024 * 1024)) << c.szName;
        }
        EXPECT_TRUE(capture.Has(c.strExpected)) << c.szName << "\n" << capture.Dump();
        // This is checked after the decompressor's scope has ended: a failed transfer must leave
        // no producer buffer locked.
        EXPECT_FALSE(input.IsProducerBufferLocked()) << c.szName;
    }
}

TEST(CBzip2Decompressor, MisuseIsRefused)
{
    StringProducer input(Compress("abc"));
    CBzip2Decompressor expander;
    LogCapture capture;
    char aBuffer[8];
    std::uint32_t uiCount = sizeof(aBuffer);
    EXPECT_FALSE(expander.ProduceData(aBuffer, &uiCount));
    EXPECT_TRUE(capture.Has("m_pOper is NULL"));
    EXPECT_FALSE(expander.StartDecompression(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pInputProducer"));
    ASSERT_TRUE(expander.StartDecompression(&input));
    EXPECT_FALSE(expander.StartDecompression(&input));
    // A second start is refused, and the test accepts either precondition message, whichever one
    // is checked first.
    EXPECT_TRUE(capture.Has("m_pOper == 0 is false") || capture.Has("m_pInputProducer == 0 is false"));
    EXPECT_FALSE(expander.ProduceData(aBuffer, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pByteCount"));

    // A short read at the end of the stream.
    uiCount = sizeof(aBuffer);
    // Asking for 8 bytes of a 3-byte payload succeeds, with uiCount lowered to 3.
    ASSERT_TRUE(expander.ProduceData(aBuffer, &uiCount));
    EXPECT_EQ(std::string(aBuffer, uiCount), "abc");
    EXPECT_FALSE(expander.HasMoreData());
    EXPECT_EQ(expander.GetBytesProducedByInputBuffer(), 0u);
}
