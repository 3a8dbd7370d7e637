/*
 * Tests a file-backed stream through three scenarios. The first writes 700 little-endian int32
 * values and a length-prefixed string, checks the bytes on disk, then reads them back in 1024-byte
 * pieces after sizing the file from its end. The second checks how each mode-flag combination
 * changes an existing file. The last covers failed opens, reopening the same object and the Dump
 * text, with every file kept inside its own TempDir.
 */
#include "krcommon/CFileStream.h"

#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(CFileStream, WritesAFileAndReadsItBackInPieces)
{
    TempDir dir;
    const std::string strPath = (dir / "values.bin").string();
    std::string strExpected;
    {
        CFileStream stream(strPath.c_str(), false);
        ASSERT_TRUE(stream.IsOpen());
        EXPECT_FALSE(stream.IsInput());
        for (int i = 0; i < 700; ++i)
            stream.WriteInt32(i);
        stream.WriteString("end");
    }
    for (int i = 0; i < 700; ++i)
        strExpected += std::string{static_cast<char>(i & 0xFF), static_cast<char>(i >> 8), 0, 0};
    // WriteString puts a four-byte length before the bytes and no terminator, so "end" takes seven
    // bytes: 3, 0, 0, 0, then the three letters.
    strExpected += std::string("\x03\0\0\0end", 7);
    ASSERT_EQ(TempDir::ReadFile(strPath), strExpected);

    // Read the way the XML reader does: size from the end, then pieces until IsEOF.
    CFileStream stream{CKRString(strPath)};
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.IsInput());
    stream.SeekToEnd();
    const std::uint64_t uSize = stream.GetSize();
    EXPECT_EQ(uSize, strExpected.size());
    stream.SetPosition(0);
    std::string strRead;
    char aPiece[1024];
    for (int nPieces = 0; nPieces < 10; ++nPieces)
    {
        stream.Read(aPiece, sizeof(aPiece));
        // The last Read fills only part of aPiece, so only what the file still holds is kept: 2807
        // bytes in all arrive as 1024, 1024, then 759.
        const std::size_t uCount = std::min<std::size_t>(uSize - strRead.size(), sizeof(aPiece));
        strRead.append(aPiece, uCount);
        if (stream.IsEOF())
            break;
    }
    EXPECT_EQ(strRead, strExpected);

    // Offset of the last int32, after 699 values of four bytes each.
    stream.SetPosition(4 * 699);
    EXPECT_EQ(stream.ReadInt32(), 699);
    EXPECT_STREQ(stream.ReadString().get(), "end");
}

TEST(CFileStream, OpenModes)
{
    TempDir dir;
    const std::string strPath = (dir / "modes.bin").string();
    struct Case
    {
        int nMode;
        std::string strAfterWrite; // the file after writing "XY" to "abcdef"
    };
    // Every case starts again from "abcdef": without truncate or at-end the write overwrites from
    // the start, while write-only empties the file first.
    const Case aCases[] = {
        {CFileStream::MODE_READ | CFileStream::MODE_WRITE, "XYcdef"},
        {CFileStream::MODE_READ | CFileStream::MODE_WRITE | CFileStream::MODE_TRUNCATE, "XY"},
        {CFileStream::MODE_READ | CFileStream::MODE_WRITE | CFileStream::MODE_AT_END, "abcdefXY"},
        {CFileStream::MODE_WRITE, "XY"},
    };
    for (const Case& c : aCases)
    {
        dir.WriteFile("modes.bin", "abcdef");
        CFileStream stream(strPath.c_str(), true);
        ASSERT_TRUE(stream.Open(strPath.c_str(), c.nMode)) << c.nMode;
        stream.Write("XY", 2);
        stream.Close();
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(TempDir::ReadFile(strPath), c.strAfterWrite) << c.nMode;
    }
}

TEST(CFileStream, FailedOpensAndReopening)
{
    TempDir dir;
    const auto pathFile = dir.WriteFile("plain", "1234");
    const std::string strBelowFile = (pathFile / "x").string();
    const std::string strMissing = (dir / "missing").string();

    CFileStream stream(strMissing.c_str(), true);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_FALSE(stream.Open(strBelowFile.c_str(), false));
    EXPECT_FALSE(stream.IsOpen());

    // A later open works on the same stream; the input flag stays the constructor's.
    EXPECT_TRUE(stream.Open(pathFile.c_str(), CFileStream::MODE_READ));
    // The four ASCII digits "1234" are read as one little-endian int32, so '1' is the lowest byte.
    EXPECT_EQ(stream.ReadInt32(), 0x34333231);
    EXPECT_TRUE(stream.IsEOF());

    StreamCapture stdOut(STDOUT_FILENO);
    stream.Dump();
    EXPECT_EQ(stdOut.Finish(), "Serialized Object File - name: \"" + pathFile.string() + "\" input=1\n");
    EXPECT_EQ(stream.GetStreamFlags(), 0);
}
