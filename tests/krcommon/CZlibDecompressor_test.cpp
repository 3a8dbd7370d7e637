/*
 * Drives the zlib decompressor as a data producer over a string-backed input, with zlib's own
 * deflate building compressed data of known content. StartDecompression must attach an input
 * producer before any read. The decompressor then pulls compressed bytes from that input as output
 * is requested, and must stop at the end of the zlib stream so trailing bytes stay unread. Tests
 * cover bulk transfer in both buffer modes, partial locks, damaged or short streams, and refused
 * misuse, with error text read through LogCapture.
 */
#include "krcommon/CZlibDecompressor.h"

#include "krcommon/DataTransfer.h"

#include "support/LogCapture.h"
#include "support/StringStreams.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

namespace {

// Builds deterministic data from a repeating 16-byte pattern, XORed with a value that changes
// every 4096 bytes and cycles through 0 to 7. The result compresses well without being one
// repeated block; at i = 4096, for example, the first pattern byte is XORed with 1.
std::string Payload(std::size_t nSize)
{
    std::string strData(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i)
        strData[i] = static_cast<char>("quillmoor chunk "[i % 16] ^ ((i / 4096) & 7));
    return strData;
}

// Compresses the whole input in one deflate call with Z_FINISH, into a buffer sized by
// deflateBound so one call has room, and trims the result to total_out. A non-empty dictionary is
// set first, so inflating that stream then needs the same dictionary.
std::string Deflate(const std::string& strData, const std::string& strDictionary = "")
{
    z_stream zStream {};
    deflateInit(&zStream, Z_DEFAULT_COMPRESSION);
    if (!strDictionary.empty())
        deflateSetDictionary(&zStream, reinterpret_cast<const Bytef*>(strDictionary.data()),
                             static_cast<uInt>(strDictionary.size()));
    std::string strOut(deflateBound(&zStream, strData.size()), '\0');
    zStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strData.data()));
    zStream.avail_in = static_cast<uInt>(strData.size());
    zStream.next_out = reinterpret_cast<Bytef*>(strOut.data());
    zStream.avail_out = static_cast<uInt>(strOut.size());
    deflate(&zStream, Z_FINISH);
    strOut.resize(zStream.total_out);
    deflateEnd(&zStream);
    return strOut;
}

} // namespace

TEST(CZlibDecompressor, InflatesAnyInputPiecingAndLeavesTheRestUnread)
{
    // Just over 2 MiB, so output spans several 1 MiB transfer buffers and the last one is partial.
    const std::string strPayload = Payload(2 * 1024 * 1024 + 333);
    const std::string strCompressed = Deflate(strPayload);
    // Input piece sizes range from one byte to 1 MiB, so the result must not depend on how
    // compressed bytes are split across input reads.
    for (std::uint32_t uiPiece : {1u, 4099u, 1024u * 1024u})
    {
        for (BufferBehavior eMode : {LOCK_PRODUCER_BUFFERS, LOCK_CONSUMER_BUFFERS})
        {
            // Extra bytes follow the stream and must be left in the input, which Rest() checks
            // below.
            StringProducer input(strCompressed + "NEXT RECORD", uiPiece);
            CZlibDecompressor inflater;
            StringConsumer output;
            ASSERT_TRUE(inflater.StartDecompression(&input));
            std::uint64_t uiMoved = 0;
            ASSERT_TRUE(BufferedDataTransfer(&inflater, &output, eMode, 1024 * 1024, &uiMoved));
            EXPECT_TRUE(output.m_strData == strPayload) << uiPiece << " " << eMode;
            EXPECT_EQ(uiMoved, strPayload.size());
            EXPECT_EQ(inflater.GetBytesProduced(), strPayload.size());
            EXPECT_FALSE(inflater.HasMoreData());
            EXPECT_FALSE(input.IsProducerBufferLocked());
            EXPECT_EQ(input.Rest(), "NEXT RECORD") << uiPiece;
        }
    }
}

TEST(CZlibDecompressor, ShortReadAtTheEndAndPartialLocks)
{
    const std::string strPayload = Payload(1000);
    StringProducer input(Deflate(strPayload));
    CZlibDecompressor inflater;
    ASSERT_TRUE(inflater.StartDecompression(&input));

    // A lock whose user takes only part leaves the rest first in line.
    std::uint32_t uiCount = 100;
    const void* pvLocked = inflater.LockProducerBuffer(&uiCount);
    ASSERT_NE(pvLocked, nullptr);
    ASSERT_EQ(uiCount, 100u);
    EXPECT_EQ(std::memcmp(pvLocked, strPayload.data(), 100), 0);
    // Unlocking with 40 of the 100 locked bytes makes the next ProduceData start at payload offset
    // 40.
    ASSERT_TRUE(inflater.UnlockProducerBuffer(40));

    std::string strRest(2000, '\0');
    std::uint32_t uiWanted = 2000;
    ASSERT_TRUE(inflater.ProduceData(strRest.data(), &uiWanted));
    // Asking for 2000 when only 1000 - 40 = 960 remain succeeds with a short count rather than
    // failing.
    EXPECT_EQ(uiWanted, 960u);
    strRest.resize(uiWanted);
    EXPECT_TRUE(strRest == strPayload.substr(40));
    EXPECT_FALSE(inflater.HasMoreData());
    EXPECT_EQ(inflater.GetBytesProduced(), 1000u);
}

TEST(CZlibDecompressor, BadStreamsFailWithTheirMessages)
{
    const std::string strGood = Deflate(Payload(50000));
    std::string strCorrupt = strGood;
    // Flipping two bytes in the middle damages the deflate data itself.
    strCorrupt[strCorrupt.size() / 2] ^= 0x55;
    strCorrupt[strCorrupt.size() / 2 + 1] ^= 0x55;
    // A header claiming a 64 KiB window (with its check bits right), which zlib refuses.
    std::string strWideWindow = strGood;
    strWideWindow[0] = static_cast<char>(0x88);
    strWideWindow[1] = static_cast<char>(0x1c);
    std::string strBadChecksum = strGood;
    // Flipping the low bit of the final byte damages the checksum that closes a zlib stream.
    strBadChecksum.back() ^= 0x01;
    struct Case
    {
        const char* szName;
        std::string strInput;
        std::string strExpected;
    };
    const Case aCases[] = {
        {"not zlib", "this is not a zlib stream", "zlib inflate ERROR: Data Error"},
        {"corrupt", strCorrupt, "zlib inflate ERROR: Data Error"},
        {"window too wide", strWideWindow, "zlib inflate ERROR: Data Error"},
        {"wrong checksum", strBadChecksum, "zlib inflate ERROR: Data Error"},
        {"cut short", strGood.substr(0, strGood.size() - 7),
         "Input producer has no more data, but we haven't finished producing output.  Either too much data was "
         "asked for, or the input producer is corrupt."},
        {"empty", "", "Input producer has no more data, but we haven't finished producing output.  Either too much "
                      "data was asked for, or the input producer is corrupt."},
        {"preset dictionary", Deflate("abc", "dictionary"), "zlib inflate ERROR: Need Dict"},
    };
    for (const Case& c : aCases)
    {
        // Compressed bytes are handed over 512 at a time.
        StringProducer input(c.strInput, 512);
        StringConsumer output;
        LogCapture capture;
        {
            CZlibDecompressor inflater;
            ASSERT_TRUE(inflater.StartDecompression(&input));
            EXPECT_FALSE(BufferedDataTransfer(&inflater, &output, LOCK_CONSUMER_BUFFERS, 1024 * 1024)) << c.szName;
            EXPECT_TRUE(inflater.HasMoreData()); // a failed decompression stays started
        }
        // Messages are checked after the decompressor is destroyed, and in every case the input
        // must end up unlocked.
        EXPECT_TRUE(capture.Has(c.strExpected)) << c.szName << "\n" << capture.Dump();
        EXPECT_FALSE(input.IsProducerBufferLocked()) << c.szName;
    }
}

TEST(CZlibDecompressor, MisuseIsRefused)
{
    StringProducer input(Deflate("x"));
    CZlibDecompressor inflater;
    LogCapture capture;
    char aBuffer[8];
    std::uint32_t uiCount = sizeof(aBuffer);
    // Before StartDecompression there is no operation state, so reads fail and the input-side byte
    // count stays 0.
    EXPECT_FALSE(inflater.ProduceData(aBuffer, &uiCount));
    EXPECT_TRUE(capture.Has("m_pOper is NULL"));
    EXPECT_FALSE(inflater.HasMoreData());
    EXPECT_EQ(inflater.GetBytesProducedByInputBuffer(), 0u);
    EXPECT_FALSE(inflater.StartDecompression(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pInputProducer"));

    ASSERT_TRUE(inflater.StartDecompression(&input));
    // A second start while an input is still attached is refused.
    EXPECT_FALSE(inflater.StartDecompression(&input));
    EXPECT_TRUE(capture.Has("m_pInputProducer == 0 is false"));
    EXPECT_FALSE(inflater.ProduceData(nullptr, &uiCount));
    EXPECT_TRUE(capture.Has("Handed in NULL pvData"));
    // A request for zero bytes succeeds.
    uiCount = 0;
    EXPECT_TRUE(inflater.ProduceData(aBuffer, &uiCount));

    // Input that cannot be locked.
    input.m_bRefuseLock = true;
    uiCount = sizeof(aBuffer);
    // When the input refuses to lock, the read fails with the next_in creation message.
    EXPECT_FALSE(inflater.ProduceData(aBuffer, &uiCount));
    EXPECT_TRUE(capture.Has("Creation of m_pOper->zStream.next_in failed"));

    // Finishing early drops the input; the adaptor can start again.
    EXPECT_TRUE(inflater.FinishDecompression());
    input.m_bRefuseLock = false;
    ASSERT_TRUE(inflater.StartDecompression(&input));
    uiCount = sizeof(aBuffer);
    ASSERT_TRUE(inflater.ProduceData(aBuffer, &uiCount));
    // The stream made by Deflate("x") inflates to the single byte 'x', so the 8-byte request
    // returns a count of 1.
    EXPECT_EQ(uiCount, 1u);
    EXPECT_EQ(aBuffer[0], 'x');
}
