/*
 * Checks CStream over an in-memory stringstream: little-endian integers, length-prefixed strings
 * in 8-bit and UTF-16 modes, failure at the end of data or on a damaged length, positions and
 * sizes, the dump line, and the refusals of a stream that has no underlying stream. MemoryStream
 * hands CStream a stringstream and reads the written bytes back through GetStream, so tests can
 * compare the exact byte layout.
 */
#include "krcommon/CStream.h"

#include "krcommon/CKRCompactString.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <unistd.h>

namespace {

// A stream over an in-memory buffer, with the buffer reachable for checks.
class MemoryStream : public CStream
{
public:
    MemoryStream() : CStream(std::make_unique<std::stringstream>()) {}
    explicit MemoryStream(const std::string& strBytes) : CStream(std::make_unique<std::stringstream>(strBytes)) {}
    // The cast holds because both constructors give CStream a stringstream.
    std::string Bytes() const { return static_cast<std::stringstream*>(GetStream())->str(); }
};

// Builds raw bytes from ints, so byte tables can include 0 and values above 127.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string str;
    for (int n : bytes)
        str.push_back(static_cast<char>(n));
    return str;
}

} // namespace

TEST(CStream, WritesLittleEndianValuesAndReadsThemBack)
{
    MemoryStream stream;
    stream.WriteInt32(-2);
    stream.WriteUInt32(0x01020304u);
    stream.WriteInt64(INT64_MIN + 5);
    stream.WriteString("ab");
    stream.WriteString("");
    stream.WriteString(CKRString(std::string_view("c\0d", 3)));

    // Integers are little-endian, and a string is a 4-byte length followed by its bytes with no
    // terminator. "c\0d" is written only up to its embedded zero, with length 1, so the total is 4
    // + 4 + 8 + 6 + 4 + 5 = 31 bytes.
    EXPECT_EQ(stream.Bytes(), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0x80,
                                     2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 1, 0, 0, 0, 'c'}));
    EXPECT_EQ(stream.GetSize(), 31u);

    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadInt32(), -2);
    EXPECT_EQ(stream.ReadUInt32(), 0x01020304u);
    EXPECT_EQ(stream.ReadInt64(), INT64_MIN + 5);
    CKRString str;
    EXPECT_TRUE(stream.ReadString(str));
    EXPECT_EQ(str, "ab");
    // An empty string is read back as an empty, non-null buffer.
    EXPECT_STREQ(stream.ReadString().get(), "");
    CKRCompactString compact;
    EXPECT_TRUE(stream.ReadCompactString(compact));
    EXPECT_STREQ(compact.c_str(), "c");
    EXPECT_EQ(stream.GetReadPosition(), 31u);
    EXPECT_TRUE(stream.IsEOF());
}

TEST(CStream, ReadsStringsInEitherMode)
{
    // Three UTF-16 units, a surrogate pair, and no units.
    const std::string strUtf16 = Bytes({3, 0, 0, 0, 'a', 0, 0xE9, 0, 0xAC, 0x20}) +
                                 Bytes({2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}) + Bytes({0, 0, 0, 0});
    MemoryStream stream(strUtf16);
    // In UTF-16 mode the length counts 2-byte units and the text comes back as UTF-8, so the first
    // string takes 4 + 3 * 2 = 10 bytes.
    stream.SetStringMode(CStream::STRING_MODE_UTF16);
    EXPECT_STREQ(stream.ReadString().get(), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(stream.GetReadPosition(), 10u);
    CKRString str;
    EXPECT_TRUE(stream.ReadString(str));
    // The surrogate pair D83D DE00 becomes a single four-byte UTF-8 sequence.
    EXPECT_EQ(str, "\xF0\x9F\x98\x80");
    EXPECT_STREQ(stream.ReadString().get(), "");

    // The mode given as argument wins over the stream's.
    stream.SetPosition(0);
    // Read as 8-bit, the length 3 takes 'a', 0 and 0xE9 as plain bytes, and the result compares as
    // "a" up to the zero.
    EXPECT_STREQ(stream.ReadString(CStream::STRING_MODE_8BIT).get(), "a\0");
    stream.SetPosition(0);
    // With mode 2, null is returned, nothing is read and the position does not move.
    EXPECT_EQ(stream.ReadString(2), nullptr);
    EXPECT_EQ(stream.GetReadPosition(), 0u);
}

TEST(CStream, ReadingAtTheEndIsReported)
{
    MemoryStream stream;
    stream.WriteInt32(7);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadInt32(), 7);

    LogCapture capture;
    char aDest[4] = {'x', 'x', 'x', 'x'};
    // The stream holds only the 4 bytes already read, so this read fails; only aDest[0] is set to
    // 0 and the other bytes are untouched.
    EXPECT_FALSE(stream.Read(aDest, sizeof(aDest)));
    EXPECT_EQ(aDest[0], 0);
    EXPECT_EQ(aDest[1], 'x');
    const CapturedLogLine* pLine = capture.Find("CStream::Read found premature end of file trying to read 4 bytes.");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(pLine->strChannel, "KR Common");
    EXPECT_EQ(pLine->strFunction, "CStream::Read");

    // IsEOF answers and leaves the stream usable for a seek.
    EXPECT_TRUE(stream.IsEOF());
    // Seeking back clears the end state.
    stream.SetPosition(0);
    EXPECT_FALSE(stream.IsEOF());
    EXPECT_EQ(stream.ReadInt32(), 7);
}

TEST(CStream, ADamagedLengthReadsNothing)
{
    // A length far beyond the bytes that follow, and a length cut short.
    const std::string aInputs[] = {Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}), Bytes({0xFF, 0xFF})};
    // The first length is 0x7FFFFFFF, which is 2147483647, with only three bytes behind it; the
    // second input holds just half of a length field.
    for (const std::string& strInput : aInputs)
    {
        for (int nMode : {CStream::STRING_MODE_8BIT, CStream::STRING_MODE_UTF16})
        {
            MemoryStream stream(strInput);
            stream.SetStringMode(nMode);
            CKRString str("old");
            // On failure the target is emptied rather than left at "old".
            EXPECT_FALSE(stream.ReadString(str)) << strInput.size() << " " << nMode;
            EXPECT_TRUE(str.empty());
            CKRCompactString compact("old");
            stream.SetPosition(0);
            EXPECT_FALSE(stream.ReadCompactString(compact));
            EXPECT_TRUE(compact.IsEmpty());
        }
    }
    MemoryStream stream(aInputs[0]);
    LogCapture capture;
    // With no mode set, the full 2147483647-byte read is attempted and reported.
    EXPECT_EQ(stream.ReadString(), nullptr);
    EXPECT_TRUE(capture.Has("CStream::Read found premature end of file trying to read 2147483647 bytes."))
        << capture.Dump();
}

TEST(CStream, SizesPositionsAndDump)
{
    MemoryStream stream;
    stream.Write("0123456789", 10);
    // SetPosition moves both the read and the write position, and GetSize follows that position: 4
    // here, 10 after SeekToEnd.
    stream.SetPosition(4);
    EXPECT_EQ(stream.GetReadPosition(), 4u);
    EXPECT_EQ(stream.GetWritePosition(), 4u);
    EXPECT_EQ(stream.GetSize(), 4u);
    stream.SeekToEnd();
    EXPECT_EQ(stream.GetSize(), 10u);
    EXPECT_EQ(stream.GetReadPosition(), 10u);
    EXPECT_EQ(stream.GetStreamFlags(), 0);

    // Captures standard output so the one-line summary from Dump can be compared.
    StreamCapture stdOut(STDOUT_FILENO);
    stream.Dump();
    EXPECT_EQ(stdOut.Finish(), "Serialized Object Stream - 10 bytes written\n");
}

TEST(CStream, WithoutAStreamEverythingIsRefused)
{
    // A default-constructed CStream has no underlying stream.
    CStream stream;
    LogCapture capture;
    char c = 'x';
    EXPECT_FALSE(stream.Read(&c, 1));
    stream.WriteInt32(1);
    EXPECT_EQ(stream.ReadString(), nullptr);
    EXPECT_TRUE(stream.IsEOF());
    // Each of the four calls logs the same line, and IsEOF reports true.
    EXPECT_EQ(capture.Texts(), std::vector<std::string>(4, "m_spStream is NULL"));
}
