/*
 * Tests CMemMapFileStream, which reads and writes a file through memory-mapped windows of
 * DEFAULT_MEMMAP_SIZE bytes. Writes go through ConsumeData or a LockConsumerBuffer and
 * UnlockConsumerBuffer pair, and reads through ProduceData or a LockProducerBuffer and
 * UnlockProducerBuffer pair; while a buffer is locked, the copy calls are refused. A written file
 * stays at least a window long while open, and Close cuts it back to the bytes written; when the
 * cut fails, Close retries, fails and keeps the stream open. The tests cover window ends, end of
 * file, misuse, failed opens, a full disk through CDiskFullAfter, and a path swapped for a
 * symlink, and they observe failures through LogCapture lines.
 */
#include "krcommon/CMemMapFileStream.h"

#include "support/DiskFullAfter.h"
#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{
// The stream's window size; the sizes below are set relative to it so that pieces land on and
// across window ends.
constexpr std::uint32_t MIB = CMemMapFileStream::DEFAULT_MEMMAP_SIZE;
} // namespace

TEST(CMemMapFileStream, AWrittenFileIsCutToTheBytesWritten)
{
    TempDir dir;
    // The old content checks that FLAG_WRITE_NEW_FILE starts the file empty instead of overwriting
    // in place.
    const fs::path path = dir.WriteFile("out", "old content that is replaced");
    CMemMapFileStream stream;
    ASSERT_TRUE(stream.Open(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE));
    ASSERT_TRUE(stream.ConsumeData("0123456789", 10));
    EXPECT_EQ(stream.GetBytesConsumed(), 10u);
    // After only 10 bytes the file already spans one full window, which Close then cuts back.
    EXPECT_EQ(fs::file_size(path), MIB); // a whole window while open
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(TempDir::ReadFile(path), "0123456789");

    // Reopened for writing, the stream appends.
    ASSERT_TRUE(stream.Open(FileName(path), CMemMapFile::FLAG_WRITE));
    EXPECT_EQ(stream.GetBytesConsumed(), 10u);
    ASSERT_TRUE(stream.ConsumeData("ab", 2));
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(TempDir::ReadFile(path), "0123456789ab");

    // Nothing written: an empty file, never mapped.
    ASSERT_TRUE(stream.Open(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE));
    // A null pointer with a zero count is accepted as an empty write.
    ASSERT_TRUE(stream.ConsumeData(nullptr, 0));
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(CMemMapFileStream, WritesAndReadsAcrossWindows)
{
    TempDir dir;
    const fs::path path = dir / "seams";
    const std::string strContent = TestPattern(3 * MIB + 12345);

    // Write in pieces that cross window ends: small copies, copies over a window, and locks.
    {
        CMemMapFileStream stream(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE);
        std::size_t nDone = 0;
        // MIB - 3 stops three short of the first window end, 7 crosses it to MIB + 4, 2 * MIB + 5
        // spans two more windows to 3 * MIB + 9, and 1000 follows. The remaining 11336 bytes go
        // through a lock.
        const std::size_t aPieces[] = {MIB - 3, 7, 2 * MIB + 5, 1000};
        for (std::size_t nPiece : aPieces)
        {
            ASSERT_TRUE(stream.ConsumeData(strContent.data() + nDone, static_cast<std::uint32_t>(nPiece)));
            nDone += nPiece;
        }
        const std::uint32_t uiLocked = static_cast<std::uint32_t>(strContent.size() - nDone);
        // The lock asks for 50 bytes more than are filled; unlocking with the filled count commits
        // only those, so the file ends exactly at the content's size.
        void* pv = stream.LockConsumerBuffer(uiLocked + 50);
        ASSERT_NE(pv, nullptr);
        std::memcpy(pv, strContent.data() + nDone, uiLocked);
        ASSERT_TRUE(stream.UnlockConsumerBuffer(uiLocked));
        EXPECT_EQ(stream.GetBytesConsumed(), strContent.size());
    } // the destructor closes and cuts the file
    ASSERT_EQ(fs::file_size(path), strContent.size());
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabytes of content.
    EXPECT_TRUE(TempDir::ReadFile(path) == strContent);

    // Read back in one big copy, in pieces that cross window ends, and through locks.
    CMemMapFileStream stream;
    ASSERT_TRUE(stream.Open(FileName(path)));
    EXPECT_EQ(stream.GetFileSize(), strContent.size());
    // First 2.5 windows in one copy, then MIB / 2 - 1 ends one byte before the third window end,
    // and 2 crosses it to 3 * MIB + 1.
    std::string strRead(2 * MIB + MIB / 2, '\0');
    std::uint32_t uiCount = static_cast<std::uint32_t>(strRead.size());
    ASSERT_TRUE(stream.ProduceData(strRead.data(), &uiCount));
    EXPECT_EQ(uiCount, strRead.size());
    for (std::uint32_t uiPiece : {MIB / 2 - 1u, 2u, 10000u})
    {
        std::string strPiece(uiPiece, '\0');
        uiCount = uiPiece;
        ASSERT_TRUE(stream.ProduceData(strPiece.data(), &uiCount));
        ASSERT_EQ(uiCount, uiPiece);
        strRead += strPiece;
    }
    while (stream.HasMoreData())
    {
        // From offset 3 * MIB + 10001, 2344 bytes remain, so locks return 1000, 1000 and then 344,
        // the last one cut to end of file.
        uiCount = 1000;
        const void* pv = stream.LockProducerBuffer(&uiCount);
        ASSERT_NE(pv, nullptr);
        strRead.append(static_cast<const char*>(pv), uiCount);
        ASSERT_TRUE(stream.UnlockProducerBuffer(uiCount));
    }
    EXPECT_EQ(stream.GetBytesProduced(), strContent.size());
    EXPECT_TRUE(strRead == strContent);
    // A file that was only read is never resized.
    ASSERT_TRUE(stream.Close());
    // Closing a stream that only read leaves the size as it was.
    EXPECT_EQ(fs::file_size(path), strContent.size());
}

TEST(CMemMapFileStream, ReadingAtTheEnd)
{
    TempDir dir;
    LogCapture capture;
    CMemMapFileStream stream(FileName(dir.WriteFile("f", TestPattern(130))));
    char aBuffer[100];
    std::uint32_t uiCount = 100;
    ASSERT_TRUE(stream.ProduceData(aBuffer, &uiCount));
    EXPECT_EQ(uiCount, 100u);
    uiCount = 100;
    // 30 bytes are left after the first 100: a short read still returns true with a lowered count,
    // and a read at end returns true with 0.
    ASSERT_TRUE(stream.ProduceData(aBuffer, &uiCount));
    EXPECT_EQ(uiCount, 30u);
    uiCount = 100;
    ASSERT_TRUE(stream.ProduceData(aBuffer, &uiCount));
    EXPECT_EQ(uiCount, 0u);
    EXPECT_FALSE(stream.HasMoreData());

    uiCount = 100;
    // Locking at end of file fails with an assertion line because there is nothing to map, and no
    // lock is left held.
    EXPECT_EQ(stream.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_TRUE(capture.Has("mapSize > 0 is false"));
    EXPECT_FALSE(stream.IsProducerBufferLocked());
}

TEST(CMemMapFileStream, ZeroByteFiles)
{
    TempDir dir;
    LogCapture capture;
    CMemMapFileStream stream;
    ASSERT_TRUE(stream.Open(FileName(dir.WriteFile("empty", ""))));
    EXPECT_FALSE(stream.HasMoreData());
    char c;
    std::uint32_t uiCount = 1;
    ASSERT_TRUE(stream.ProduceData(&c, &uiCount));
    EXPECT_EQ(uiCount, 0u);
    // Unlike a lock at end of file, reading an empty file produces no log line.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(CMemMapFileStream, ALockOffersAWholeWindow)
{
    TempDir dir;
    const std::string strContent = TestPattern(3 * MIB);
    CMemMapFileStream stream(FileName(dir.WriteFile("f", strContent)));

    std::uint32_t uiCount = 4;
    const void* pv = stream.LockProducerBuffer(&uiCount);
    ASSERT_NE(pv, nullptr);
    // At the start of a window, a request for 4 bytes is widened to the whole window.
    EXPECT_EQ(uiCount, MIB);
    EXPECT_TRUE(stream.IsAnyBufferLocked());
    ASSERT_TRUE(stream.UnlockProducerBuffer(4));

    // Inside the window the count stays as asked.
    uiCount = 10;
    pv = stream.LockProducerBuffer(&uiCount);
    ASSERT_NE(pv, nullptr);
    // At offset 4, inside the window, 10 bytes stay 10.
    EXPECT_EQ(uiCount, 10u);
    EXPECT_EQ(std::string(static_cast<const char*>(pv), 10), strContent.substr(4, 10));
    ASSERT_TRUE(stream.UnlockProducerBuffer(10));

    // More than a window is offered as asked, cut to the end of the file.
    uiCount = 5 * MIB;
    pv = stream.LockProducerBuffer(&uiCount);
    ASSERT_NE(pv, nullptr);
    // At offset 14, a request for 5 * MIB is cut to the 3 * MIB - 14 bytes left in the file.
    EXPECT_EQ(uiCount, 3 * MIB - 14);
    ASSERT_TRUE(stream.UnlockProducerBuffer(uiCount));
    EXPECT_FALSE(stream.HasMoreData());
}

TEST(CMemMapFileStream, RefusesMisuse)
{
    TempDir dir;
    LogCapture capture;
    const fs::path path = dir.WriteFile("f", "0123456789");
    char aBuffer[4];
    std::uint32_t uiCount = 4;

    CMemMapFileStream reading(FileName(path));
    // A stream opened for reading refuses writes, and the refusal is logged.
    EXPECT_FALSE(reading.ConsumeData("ab", 2));
    EXPECT_TRUE(capture.Has("m_pFile->IsWritable() is false"));
    EXPECT_EQ(reading.LockConsumerBuffer(2), nullptr);

    // A lock at offset 0 offers the whole 10-byte file, so while it is held ProduceData fails, and
    // an unlock of 11 is one past the buffer. That unlock fails, keeps the lock held and produces
    // nothing.
    ASSERT_NE(reading.LockProducerBuffer(&uiCount), nullptr);
    EXPECT_FALSE(reading.ProduceData(aBuffer, &uiCount));
    EXPECT_TRUE(capture.Has("!IsAnyBufferLocked() is false"));
    EXPECT_FALSE(reading.UnlockProducerBuffer(11));
    EXPECT_TRUE(capture.Has("bytesProduced <= m_sizeProducerBuffer is false"));
    EXPECT_TRUE(reading.IsProducerBufferLocked());
    EXPECT_EQ(reading.GetBytesProduced(), 0u);

    // FLAG_WRITE appends after the existing 10 bytes.
    CMemMapFileStream writing(FileName(path), CMemMapFile::FLAG_WRITE);
    ASSERT_NE(writing.LockConsumerBuffer(8), nullptr);
    capture.Clear();
    // 9 is one more than the 8 bytes locked, so the unlock fails. A second line at level 1 gives
    // both numbers, and the lock stays held.
    EXPECT_FALSE(writing.UnlockConsumerBuffer(9));
    EXPECT_TRUE(capture.Has("bytesConsumed <= m_sizeConsumerBuffer is false"));
    ASSERT_TRUE(capture.Has("bytesConsumed=9 m_sizeConsumerBuffer=8"));
    EXPECT_EQ(capture.Find("bytesConsumed=9 m_sizeConsumerBuffer=8")->nLevel, 1);
    EXPECT_TRUE(writing.IsConsumerBufferLocked());
    EXPECT_FALSE(writing.ConsumeData("ab", 2));
    // Unlocking with 0 releases the lock without writing, so the count stays at the file's 10
    // bytes.
    EXPECT_TRUE(writing.UnlockConsumerBuffer(0));
    EXPECT_EQ(writing.GetBytesConsumed(), 10u);

    CMemMapFileStream closed;
    // A stream that was never opened reports size 0 and logs the missing file.
    EXPECT_EQ(closed.GetFileSize(), 0u);
    EXPECT_TRUE(capture.Has("m_pFile is NULL"));
    EXPECT_FALSE(closed.ProduceData(aBuffer, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pByteCount"));
    EXPECT_FALSE(closed.HasMoreData());
    // Close on a stream that was never opened succeeds.
    EXPECT_TRUE(closed.Close());
}

TEST(CMemMapFileStream, AFailedOpenLeavesTheStreamClosed)
{
    TempDir dir;
    LogCapture capture;
    CMemMapFileStream stream(FileName(dir.WriteFile("f", "abc")));
    const fs::path missing = dir / "missing";
    // The failed open also closes the file that was open before: HasMoreData turns false although
    // f still has data.
    EXPECT_FALSE(stream.Open(FileName(missing)));
    EXPECT_TRUE(capture.Has("File '" + missing.string() + "' doesn't exist for reading."));
    EXPECT_TRUE(capture.Has("spFile->IsOpen() is false"));
    EXPECT_FALSE(stream.HasMoreData());
    EXPECT_EQ(stream.GetBytesConsumed(), 0u);
}

TEST(CMemMapFileStream, CloseKeepsTheFileWhenItCannotBeCut)
{
    TempDir dir;
    const fs::path path = dir / "gone";
    LogCapture capture;
    {
        CMemMapFileStream stream(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE);
        ASSERT_TRUE(stream.ConsumeData("abc", 3));
        // Removing the file makes the cut at Close fail.
        fs::remove(path);
        EXPECT_FALSE(stream.Close());
        int nAttempts = 0;
        for (const std::string& strText : capture.Texts())
            nAttempts += strText == "Call m_pFile->ResizeFile(m_uiConsumerOffset) failed";
        // Close tries the cut four times, logging each failed attempt, before it returns false.
        EXPECT_EQ(nAttempts, 4);
        EXPECT_TRUE(capture.Has("Can't open file " + path.string() + " for mem-mapping: Error=2"));
        // Still open: the written bytes are still counted.
        EXPECT_EQ(stream.GetBytesConsumed(), 3u);
        // The file comes back: the next Close cuts it.
        std::ofstream(path).put('x');
        EXPECT_TRUE(stream.Close());
    }
    // The cut resizes the recreated 1-byte file to the 3 bytes consumed.
    EXPECT_EQ(fs::file_size(path), 3u);
}

TEST(CMemMapFileStream, AFullDiskFailsTheWriteOrTheCloseWithALine)
{
    TempDir dir;
    const fs::path path = dir / "full";
    const std::string strContent = TestPattern(3 * MIB);
    struct Case
    {
        const char* szName;
        std::uint32_t uiPiece; // 0: one lock of everything
        bool bWriteFails;      // else the close does
    };
    const Case aCases[] = {
        {"small pieces, the window moves", 4096, true},
        {"small pieces, the last window", 4096, false},
        {"one copy past a window", 3 * MIB, true},
        {"one lock", 0, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        LogCapture capture;
        // Room for all but the last window, or for all but its last bytes.
        CDiskFullAfter disk(c.bWriteFails ? MIB + 100 : strContent.size() - 100);
        CMemMapFileStream stream(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE);
        bool bWritten = true;
        if (c.uiPiece == 0)
        {
            void* pv = stream.LockConsumerBuffer(static_cast<std::uint32_t>(strContent.size()));
            ASSERT_NE(pv, nullptr);
            std::memcpy(pv, strContent.data(), strContent.size());
            bWritten = stream.UnlockConsumerBuffer(static_cast<std::uint32_t>(strContent.size()));
        }
        // The loop stops at the first write that fails.
        for (std::size_t nDone = 0; c.uiPiece != 0 && bWritten && nDone < strContent.size(); nDone += c.uiPiece)
            bWritten = stream.ConsumeData(strContent.data() + nDone, c.uiPiece);
        EXPECT_EQ(bWritten, !c.bWriteFails);
        if (bWritten)
        {
            EXPECT_FALSE(stream.Close());
            EXPECT_TRUE(capture.Has("Call m_pFile->DestroyMap() failed")) << capture.Dump();
        }
        const std::string strEnd = " to " + path.string() + ", error=28";
        const std::vector<CapturedLogLine> vecLines = capture.Lines();
        EXPECT_TRUE(std::any_of(vecLines.begin(), vecLines.end(), [&](const CapturedLogLine& rLine) {
            // Every case must leave a level 0 line naming the path, whether the write or the close
            // failed.
            return rLine.nLevel == 0 && rLine.strText.rfind("Can't write ", 0) == 0 && rLine.strText.ends_with(strEnd);
        })) << capture.Dump();
    } // the destructors try again, fail and close all the same
}

TEST(CMemMapFileStream, AFileSwappedForALinkIsNeverWrittenThrough)
{
    TempDir dir;
    const fs::path outside = dir.WriteFile("outside", "outside");
    const fs::path path = dir / "out";
    LogCapture capture;
    CMemMapFileStream stream(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE);
    ASSERT_TRUE(stream.ConsumeData("abc", 3));
    fs::create_symlink(outside, dir / "link");
    // The rename puts a symlink to another file at the open path, so any later reopen of the path
    // meets the link.
    fs::rename(dir / "link", path);

    const std::string strMore = TestPattern(2 * MIB);
    // Both a write reaching the next window and a larger one fail, and so does Close.
    EXPECT_FALSE(stream.ConsumeData(strMore.data(), MIB));
    EXPECT_FALSE(stream.ConsumeData(strMore.data(), 2 * MIB));
    EXPECT_FALSE(stream.Close());
    EXPECT_TRUE(capture.Has("Can't open file " + path.string() + " for mem-mapping: Error=40")) << capture.Dump();
    // The outside file keeps its content and the path stays a symlink, so nothing was written
    // through the link.
    EXPECT_EQ(TempDir::ReadFile(outside), "outside");
    EXPECT_TRUE(fs::is_symlink(path));
}
