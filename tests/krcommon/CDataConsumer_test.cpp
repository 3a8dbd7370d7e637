/*
 * Checks CDataConsumer's typed writers against CDataProducer's readers, using MemoryConsumer and
 * MemoryProducer. Values go out little-endian and strings carry a 4-byte length prefix. UTF-8
 * strings are cut at their first NUL, and raw UTF-8 has no prefix. Each written byte string is
 * read back, and the producer must end unlocked, having produced exactly the bytes written, with
 * nothing logged. Failure cases set m_uiFailAfter on the consumer and check which step the log
 * names; ConsumeFile is checked for its piece sizes, for empty files, and for open and transfer
 * failures.
 */
#include "krcommon/CDataConsumer.h"

#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(CDataConsumer, TypedHelpersWriteLittleEndianAndReadBack)
{
    struct Case
    {
        const char* szName;
        std::function<bool(CDataConsumer&)> write;
        std::string strBytes;
        std::function<std::string(CDataProducer&)> read;
        std::string strReadBack;
    };
    // readInt returns a reader that fills a copy of the given zero value, so the value's type
    // picks the ProduceValue width. mutable lets the reader write that copy.
    const auto readInt = [](auto value) {
        return [value](CDataProducer& producer) mutable {
            return producer.ProduceValue(value) ? std::to_string(value) : "failed"s;
        };
    };
    // readWith starts from a non-empty string, so a reader that returns true without setting it
    // shows as unchanged rather than as the expected text.
    const auto readWith = [](auto produce) {
        return [produce](CDataProducer& producer) {
            CKRString str("unchanged");
            return produce(producer, str) ? str.ToStdString() : "failed"s;
        };
    };
    const auto produceString = [](CDataProducer& p, CKRString& s) { return p.ProduceString(s); };
    const auto produceUTF8 = [](CDataProducer& p, CKRString& s) { return p.ProduceUTF8String(s); };

    // Worked example: 0x1234 is 4660 and goes out low byte first as 34 12. A plain string keeps
    // its embedded NUL and counts it in the prefix, giving 3 for a, NUL, b. Both UTF-8 writers
    // stop at the NUL, which leaves 3 bytes: h plus C3 A9.
    const Case aCases[] = {
        {"uint16", [](CDataConsumer& c) { return c.ConsumeValue<std::uint16_t>(0x1234); }, "\x34\x12",
         readInt(std::uint16_t(0)), "4660"},
        {"uint32", [](CDataConsumer& c) { return c.ConsumeValue<std::uint32_t>(0x89ABCDEF); }, "\xEF\xCD\xAB\x89",
         readInt(std::uint32_t(0)), "2309737967"},
        {"uint64", [](CDataConsumer& c) { return c.ConsumeValue<std::uint64_t>(0x0102030405060708); },
         "\x08\x07\x06\x05\x04\x03\x02\x01", readInt(std::uint64_t(0)), "72623859790382856"},
        {"empty string", [](CDataConsumer& c) { return c.ConsumeString(CKRString()); }, "\0\0\0\0"s,
         readWith(produceString), ""},
        {"string keeps NUL", [](CDataConsumer& c) { return c.ConsumeString(CKRString("a\0b"sv)); },
         "\x03\0\0\0a\0b"s, readWith(produceString), "a\0b"s},
        {"UTF-8 string stops at NUL", [](CDataConsumer& c) { return c.ConsumeUTF8String(CKRString("h\xC3\xA9\0x"sv)); },
         "\x03\0\0\0h\xC3\xA9"s, readWith(produceUTF8), "h\xC3\xA9"},
        {"empty UTF-8 string", [](CDataConsumer& c) { return c.ConsumeUTF8String(CKRString()); }, "\0\0\0\0"s,
         readWith(produceUTF8), ""},
        {"raw UTF-8 stops at NUL", [](CDataConsumer& c) { return c.ConsumeRawUTF8String(CKRString("h\xC3\xA9\0x"sv)); },
         "h\xC3\xA9",
         readWith([](CDataProducer& p, CKRString& s) { return p.ProduceUTF8String(s, 3); }), "h\xC3\xA9"},
        {"empty raw UTF-8", [](CDataConsumer& c) { return c.ConsumeRawUTF8String(CKRString()); }, "",
         readWith([](CDataProducer& p, CKRString& s) { return p.ProduceUTF8String(s, 0); }), ""},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        LogCapture capture;
        MemoryConsumer consumer;
        ASSERT_TRUE(c.write(consumer));
        EXPECT_EQ(consumer.m_strData, c.strBytes);

        MemoryProducer producer(consumer.m_strData);
        EXPECT_EQ(c.read(producer), c.strReadBack);
        // The read must use exactly the written bytes, prefix included, so a reader that skips
        // bytes or overruns shows up here.
        EXPECT_EQ(producer.GetBytesProduced(), c.strBytes.size());
        EXPECT_FALSE(producer.IsProducerBufferLocked());
        // Any logged line fails the case, even when the values match.
        EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    }
}

TEST(CDataConsumer, EmptyStringsAreReadWithoutLocking)
{
    // Eight zero bytes are two zero length prefixes, one for each read below.
    MemoryProducer producer("\0\0\0\0\0\0\0\0"s);
    CKRString str("x");
    ASSERT_TRUE(producer.ProduceString(str));
    EXPECT_TRUE(str.empty());
    str = "x";
    ASSERT_TRUE(producer.ProduceUTF8String(str));
    EXPECT_TRUE(str.empty());
    // Only the two prefixes were read; a lock would have asked the source for more.
    EXPECT_EQ(producer.m_vecRequests, std::vector<std::uint32_t>({4, 4}));
}

TEST(CDataConsumer, ReportsTheFailedStep)
{
    struct Case
    {
        std::function<bool(CDataConsumer&)> write;
        std::uint64_t uiFailAfter;
        const char* szText;
    };
    // A fail-after of 0 fails the first write, which for prefixed strings is the length prefix. A
    // value of 4 lets the 4-byte prefix through and fails the bytes after it. Raw UTF-8 has no
    // prefix, so its first failure is already the data.
    const Case aCases[] = {
        {[](CDataConsumer& c) { return c.ConsumeString(CKRString("abc")); }, 0,
         "Call ConsumeValue<uint32_t>(length) failed"},
        {[](CDataConsumer& c) { return c.ConsumeString(CKRString("abc")); }, 4,
         "Call ConsumeData(rStrValue.c_str(), length * sizeof(char)) failed"},
        {[](CDataConsumer& c) { return c.ConsumeUTF8String(CKRString("abc")); }, 0,
         "Call ConsumeValue<uint32_t>(uiByteCount) failed"},
        {[](CDataConsumer& c) { return c.ConsumeUTF8String(CKRString("abc")); }, 4,
         "Call ConsumeData(*toUTF8, uiByteCount) failed"},
        {[](CDataConsumer& c) { return c.ConsumeRawUTF8String(CKRString("abc")); }, 0,
         "Call ConsumeData(*toUTF8, uiByteCount) failed"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szText);
        LogCapture capture;
        MemoryConsumer consumer;
        consumer.m_uiFailAfter = c.uiFailAfter;
        EXPECT_FALSE(c.write(consumer));
        EXPECT_TRUE(capture.Has(c.szText)) << capture.Dump();
    }
}

TEST(CDataConsumer, ConsumeFileReadsTheWholeFileInMebibytePieces)
{
    TempDir dir;
    // This is 2.5 MiB, which splits into two full 1048576-byte pieces and a 524288-byte remainder.
    const std::string strContent = TestPattern(2 * 1024 * 1024 + 512 * 1024);
    const auto path = dir.WriteFile("big.bin", strContent);

    MemoryConsumer consumer;
    std::uint64_t uiCount = 0;
    ASSERT_TRUE(consumer.ConsumeFile(FileName(path), &uiCount));
    EXPECT_EQ(uiCount, strContent.size());
    EXPECT_TRUE(consumer.m_strData == strContent);
    EXPECT_EQ(consumer.m_vecPieces, std::vector<std::uint32_t>({1048576, 1048576, 524288}));

    // An empty file moves nothing and succeeds.
    MemoryConsumer empty;
    // Starting at 99 shows that the count is set to 0 rather than left as it was.
    uiCount = 99;
    ASSERT_TRUE(empty.ConsumeFile(FileName(dir.WriteFile("empty", "")), &uiCount));
    EXPECT_EQ(uiCount, 0u);
    EXPECT_TRUE(empty.m_vecPieces.empty());
}

TEST(CDataConsumer, ConsumeFileFailures)
{
    TempDir dir;
    LogCapture capture;
    MemoryConsumer consumer;
    const CKRString strMissing((dir / "missing").string());
    EXPECT_FALSE(consumer.ConsumeFile(strMissing));
    EXPECT_TRUE(capture.Has("Call input.Open(rStrFilename) failed"));
    // A missing file logs both the failing call and the reason it failed.
    EXPECT_TRUE(capture.Has("File '" + strMissing.ToStdString() + "' doesn't exist for reading."));

    // The file opens, but the consumer refuses the first data, so the failure is reported as the
    // transfer's.
    consumer.m_uiFailAfter = 0;
    EXPECT_FALSE(consumer.ConsumeFile(FileName(dir.WriteFile("f", "data"))));
    EXPECT_TRUE(capture.Has(
        "Call BufferedDataTransfer(&input, this, LOCK_PRODUCER_BUFFERS, 1024*1024, puiFileSize) failed"));
}
