/*
 * Checks CDataProducer's typed readers and ProduceFile, over a memory-mapped file and over
 * MemoryProducer. A read that finds too few bytes fails, leaves the target string unchanged, and
 * leaves the stream after the bytes it already read. ProduceUTF8String keeps the valid prefix of
 * bad UTF-8. ProduceFile replaces the file, honours a count limit, and keeps what it had written
 * when the producer fails.
 */
#include "krcommon/CDataProducer.h"
#include "krcommon/CMemMapFileStream.h"

#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::string_literals;

TEST(CDataProducer, ShortReadsFailAndLeaveTheStreamAfterWhatWasRead)
{
    TempDir dir;
    LogCapture capture;

    CMemMapFileStream fiveBytes;
    ASSERT_TRUE(fiveBytes.Open(FileName(dir.WriteFile("five", "12345"))));
    std::uint64_t uiValue = 0;
    // Five bytes are too few for a uint64_t, and the size check is what the log names.
    EXPECT_FALSE(fiveBytes.ProduceValue(uiValue));
    EXPECT_TRUE(capture.Has("valueSize == sizeof(_ValueType) is false"));

    // A length prefix of 100 with 10 bytes behind it.
    CMemMapFileStream shortString;
    ASSERT_TRUE(shortString.Open(FileName(dir.WriteFile("short", "\x64\0\0\0"s + "0123456789"))));
    CKRString str("unchanged");
    EXPECT_FALSE(shortString.ProduceString(str));
    EXPECT_TRUE(capture.Has("lockedByteCount >= readBufferSize is false"));
    EXPECT_EQ(str, "unchanged");
    // The 4-byte prefix was read but the missing body was not, so the stream stands just after the
    // prefix.
    EXPECT_EQ(shortString.GetBytesProduced(), 4u);
    EXPECT_FALSE(shortString.IsProducerBufferLocked());

    CMemMapFileStream shortUTF8;
    ASSERT_TRUE(shortUTF8.Open(FileName(dir.WriteFile("shortutf8", "\x64\0\0\0"s + "0123456789"))));
    EXPECT_FALSE(shortUTF8.ProduceUTF8String(str));
    EXPECT_TRUE(capture.Has("lockedByteCount >= byteCount is false"));
    // The prefixed UTF-8 read fails in its inner sized read, so both the size check and that call
    // are logged.
    EXPECT_TRUE(capture.Has("Call ProduceUTF8String(rStrValue, uiByteCount) failed"));
    EXPECT_EQ(shortUTF8.GetBytesProduced(), 4u);

    MemoryProducer empty("");
    EXPECT_FALSE(empty.ProduceString(str));
    EXPECT_TRUE(capture.Has("Call ProduceValue<uint32_t>(length) failed"));
    EXPECT_FALSE(empty.ProduceUTF8String(str));
    EXPECT_TRUE(capture.Has("Call ProduceValue<uint32_t>(uiByteCount) failed"));
}

TEST(CDataProducer, ProduceUTF8StringKeepsTheValidPrefix)
{
    MemoryProducer producer("ab\xFF" "cd");
    CKRString str;
    // With a count of 5, the read uses all 5 bytes but keeps only the part before the invalid
    // byte, and it still reports success.
    EXPECT_TRUE(producer.ProduceUTF8String(str, 5));
    EXPECT_EQ(str, "ab");
    EXPECT_EQ(producer.GetBytesProduced(), 5u);
}

TEST(CDataProducer, ProduceFileWritesANewFile)
{
    TempDir dir;
    const auto path = dir.WriteFile("out.bin", TestPattern(3 * 1024 * 1024)); // replaced, not appended to

    const std::string strContent = TestPattern(2 * 1024 * 1024 + 100);
    MemoryProducer producer(strContent);
    std::uint64_t uiCount = 0;
    ASSERT_TRUE(producer.ProduceFile(FileName(path), &uiCount));
    EXPECT_EQ(uiCount, strContent.size());
    EXPECT_TRUE(TempDir::ReadFile(path) == strContent);

    // A limit writes only that much.
    MemoryProducer limited("0123456789");
    // uiCount goes in as a limit of 3 and comes back as the number of bytes written.
    uiCount = 3;
    ASSERT_TRUE(limited.ProduceFile(FileName(path), &uiCount));
    EXPECT_EQ(uiCount, 3u);
    EXPECT_EQ(TempDir::ReadFile(path), "012");

    // Nothing to give: an empty file.
    MemoryProducer nothing("");
    // The 3-byte file from the previous step is cut to nothing rather than kept.
    ASSERT_TRUE(nothing.ProduceFile(FileName(path)));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(CDataProducer, ProduceFileFailures)
{
    TempDir dir;
    LogCapture capture;
    const auto file = dir.WriteFile("file", "x");

    MemoryProducer producer("data");
    // A path below a regular file cannot be opened as a new file, so the open step is what the log
    // names.
    EXPECT_FALSE(producer.ProduceFile(FileName(file / "below")));
    EXPECT_TRUE(capture.Has("Call output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_NEW_FILE) failed"));

    // A producer failing after the first piece leaves the file with that piece, cut to it.
    const std::string strContent = TestPattern(2 * 1024 * 1024);
    MemoryProducer failing(strContent);
    failing.m_uiFailAfter = 1024 * 1024;
    const auto path = dir / "partial";
    EXPECT_FALSE(failing.ProduceFile(FileName(path)));
    EXPECT_TRUE(capture.Has(
        "Call BufferedDataTransfer(this, &output, LOCK_CONSUMER_BUFFERS, 1024*1024, puiFileSize) failed"));
    // The producer fails after 1048576 of its 2097152 bytes, which is exactly one transfer piece,
    // so the file holds that piece alone.
    EXPECT_TRUE(TempDir::ReadFile(path) == strContent.substr(0, 1024 * 1024));
}
