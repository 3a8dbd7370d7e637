/*
 * Tests CFileCompressor, which packs a folder's regular files into one byte stream and unpacks
 * such a stream into a folder. Each record, as Record builds it, holds a 4-byte path length, the
 * path, a 4-byte file size, and a 4-byte reserved word, followed by a complete bzip2 stream of the
 * content. Packing writes into a MemoryConsumer. Unpacking reads a memory-mapped file through the
 * fixture, and results are compared as maps from relative path to content. Further cases cover a
 * file too large for the size field, folders that cannot be listed, broken streams, paths leaving
 * the target, and links planted during an unpack.
 */
#include "quillmoor/pocket/CFileCompressor.h"

#include "krcommon/CMemMapFileStream.h"
#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// Writes the four bytes of the value in host byte order, as the record fields are laid out.
std::string U32(std::uint32_t uValue)
{
    return std::string(reinterpret_cast<const char*>(&uValue), 4);
}

// One complete bzip2 stream as libbz2 writes it with block size 9.
std::string Bzip2(const std::string& strData)
{
    // The buffer size is passed in and replaced by the length actually written, so the string is
    // shrunk to fit.
    unsigned int uiLength = static_cast<unsigned int>(strData.size() + strData.size() / 100 + 700);
    std::string strOut(uiLength, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(strOut.data(), &uiLength, const_cast<char*>(strData.data()),
                                       static_cast<unsigned int>(strData.size()), 9, 0, 0),
              BZ_OK);
    strOut.resize(uiLength);
    return strOut;
}

// Fields follow one another with no padding. The reserved word defaults to 0 but can be set, to
// show that the unpacker ignores it.
std::string Record(const std::string& strPath, const std::string& strData, std::uint32_t uiReserved = 0)
{
    return U32(static_cast<std::uint32_t>(strPath.size())) + strPath +
           U32(static_cast<std::uint32_t>(strData.size())) + U32(uiReserved) + Bzip2(strData);
}

// Relative path to content of every regular file below the folder.
std::map<std::string, std::string> ReadTree(const fs::path& pathFolder)
{
    // Keys use '/' separators relative to the folder. Folder links are not descended, and folders
    // appear only through their files.
    std::map<std::string, std::string> mapFiles;
    for (const auto& rEntry : fs::recursive_directory_iterator(pathFolder))
    {
        if (rEntry.is_regular_file())
            mapFiles[rEntry.path().lexically_relative(pathFolder).string()] = TempDir::ReadFile(rEntry.path());
    }
    return mapFiles;
}

// A file stream that calls a hook once, when it has given out at least the given bytes.
class CHookedStream : public CMemMapFileStream
{
public:
    CHookedStream(const fs::path& pathFile, std::uint64_t uiAt, std::function<void()> fnHook)
        : CMemMapFileStream(CKRString(pathFile.string())), m_uiAt(uiAt), m_fnHook(std::move(fnHook))
    {
    }
    bool HasMoreData() override
    {
        // The hook fires at the first HasMoreData after uiAt bytes have been given out.
        // std::exchange clears it before the call, so it runs once.
        if (m_fnHook && GetBytesProduced() >= m_uiAt)
            std::exchange(m_fnHook, nullptr)();
        return CMemMapFileStream::HasMoreData();
    }

private:
    std::uint64_t m_uiAt;
    std::function<void()> m_fnHook;
};

// Folders nested deeper than a path can name (PATH_MAX), made and removed through descriptors:
// the walk cannot list the deepest of them, even as root.
class CTooDeepFolders
{
public:
    // 20 levels of 250-character names, each with a separator, make 20 × 251 = 5020 bytes, past
    // the 4096-byte PATH_MAX on Linux.
    static constexpr int LEVELS = 20;
    explicit CTooDeepFolders(const fs::path& pathBase) : m_pathBase(pathBase)
    {
        fs::create_directories(pathBase);
        int nFd = ::open(pathBase.c_str(), O_RDONLY | O_DIRECTORY);
        // Each level is made and opened relative to its parent's descriptor, because the full path
        // soon gets too long to name.
        for (int i = 0; i < LEVELS && nFd >= 0; ++i)
        {
            ::mkdirat(nFd, Name().c_str(), 0700);
            const int nNext = ::openat(nFd, Name().c_str(), O_RDONLY | O_DIRECTORY);
            ::close(nFd);
            nFd = nNext;
        }
        // deep.txt is created at the bottom, so the walk has a file it cannot reach.
        if (nFd >= 0)
            ::close(::openat(nFd, "deep.txt", O_WRONLY | O_CREAT, 0600));
        ::close(nFd);
    }
    ~CTooDeepFolders() { RemoveBelow(::open(m_pathBase.c_str(), O_RDONLY | O_DIRECTORY), 0); }
    static std::string Name() { return std::string(250, 'd'); }

private:
    // Depth first: the child is emptied before the parent unlinks it. At level LEVELS, only
    // deep.txt is left to remove.
    static void RemoveBelow(int nFd, int nLevel)
    {
        if (nFd < 0)
            return;
        if (nLevel < LEVELS)
        {
            RemoveBelow(::openat(nFd, Name().c_str(), O_RDONLY | O_DIRECTORY), nLevel + 1);
            ::unlinkat(nFd, Name().c_str(), AT_REMOVEDIR);
        }
        else
            ::unlinkat(nFd, "deep.txt", 0);
        ::close(nFd);
    }
    fs::path m_pathBase;
};

class CFileCompressorTest : public testing::Test
{
protected:
    // Returns the consumer's bytes even when packing fails, so tests can compare what was written
    // before the failure.
    std::string Pack(const fs::path& pathFolder, bool bResult = true)
    {
        MemoryConsumer output;
        EXPECT_EQ(CFileCompressor::CompressFilesInDir(CKRString(pathFolder.string()), &output), bResult);
        return output.m_strData;
    }
    // Unpacks the bytes, read from a file as the failed-save file is, into the folder.
    bool Unpack(const std::string& strStream, const fs::path& pathTarget)
    {
        // The stream file sits in m_dir itself, apart from every unpack target.
        const fs::path pathStream = m_dir.WriteFile("stream.dat", strStream);
        CMemMapFileStream input(CKRString(pathStream.string()));
        return CFileCompressor::DecompressFilesToDir(CKRString(pathTarget.string()), &input);
    }

    TempDir m_dir;
};

} // namespace

TEST_F(CFileCompressorTest, StreamBytesOfSmallTrees)
{
    fs::create_directories(m_dir / "empty/a/b");
    // Folders with no files produce an empty stream.
    EXPECT_EQ(Pack(m_dir / "empty"), "");

    m_dir.WriteFile("zero/e", "");
    const std::string strZero = Pack(m_dir / "zero");
    // An empty file still gets a full record with an encoded empty bzip2 stream, which starts with
    // the "BZh9" header.
    EXPECT_EQ(strZero, U32(1) + "e" + U32(0) + U32(0) + Bzip2(""));
    EXPECT_EQ(Bzip2("").substr(0, 4), "BZh9");

    m_dir.WriteFile("nested/sub/dir/f.txt", "hello");
    fs::create_directories(m_dir / "nested/other");
    // Only the file is recorded, under its '/'-separated relative path; the empty "other" folder
    // adds nothing.
    EXPECT_EQ(Pack(m_dir / "nested"), Record("sub/dir/f.txt", "hello"));
}

TEST_F(CFileCompressorTest, TreeRoundTrip)
{
    m_dir.WriteFile("tree/top.txt", "top level text");
    m_dir.WriteFile("tree/empty.bin", "");
    m_dir.WriteFile("tree/deep/er/still/data.bin", TestPattern(3 * 1024 * 1024 + 7));
    std::string strBinary;
    for (int i = 0; i < 256; ++i)
        strBinary += static_cast<char>(i);
    m_dir.WriteFile("tree/deep/bytes.bin", strBinary);
    m_dir.WriteFile("tree/name with blanks and \xc3\xa9.txt", "utf-8 name");
    fs::create_directories(m_dir / "tree/lost/empty/folder");
    fs::create_symlink(m_dir / "tree/deep", m_dir / "tree/link-to-folder"); // not followed

    const std::string strStream = Pack(m_dir / "tree");
    ASSERT_TRUE(Unpack(strStream, m_dir / "out"));
    EXPECT_EQ(ReadTree(m_dir / "out"), ReadTree(m_dir / "tree") /* the link's files are seen once */);
    // The five files are top.txt, empty.bin, data.bin, bytes.bin and the UTF-8 named file.
    EXPECT_EQ(ReadTree(m_dir / "out").size(), 5u);
    EXPECT_FALSE(fs::exists(m_dir / "out/lost")); // folders are not stored

    // Each record starts right after the stream before it; "\\" separates too; the reserved field
    // is not read.
    ASSERT_TRUE(Unpack(Record("a", "first") + Record("b\\c", "second", 0xDEADBEEF) + Record("d", ""), m_dir / "mem"));
    EXPECT_EQ(ReadTree(m_dir / "mem"),
              (std::map<std::string, std::string> {{"a", "first"}, {"b/c", "second"}, {"d", ""}}));
}

// The size field is 32 bits, so a file of exactly 4294967296 bytes, one past its largest value, is
// refused.
TEST_F(CFileCompressorTest, FileOf4GiBIsRefusedAndEarlierRecordsStay)
{
    m_dir.WriteFile("big/a.txt", "small");
    m_dir.WriteFile("big/b.txt", "other");
    fs::resize_file(m_dir.WriteFile("big/huge", ""), std::uint64_t(4) << 30); // sparse
    std::string strExpected;
    // The expected stream is built in directory_iterator order up to "huge". This assumes the
    // packer walks in the same order and has written every earlier record before failing.
    for (const auto& rEntry : fs::directory_iterator(m_dir / "big")) // the walk's order
    {
        if (rEntry.path().filename() == "huge")
            break;
        strExpected += Record(rEntry.path().filename().string(), TempDir::ReadFile(rEntry.path()));
    }
    LogCapture capture;
    EXPECT_EQ(Pack(m_dir / "big", false), strExpected);
    const CapturedLogLine* pLine =
        capture.Find("Can't compress file " + (m_dir / "big/huge").string() + " of size 4294967296");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    // The refusal is logged at level 1 on the "Quillmoor" channel.
    EXPECT_EQ(pLine->nLevel, 1);
    EXPECT_EQ(pLine->strChannel, "Quillmoor");
}

TEST_F(CFileCompressorTest, FolderThatCannotBeListedFailsThePacking)
{
    m_dir.WriteFile("deep/a.txt", "a");
    const CTooDeepFolders folders(m_dir / "deep");
    LogCapture capture;
    // The deepest folder cannot be listed, so packing must fail with a level-1 "Can't" line that
    // names the folder being packed.
    Pack(m_dir / "deep", false);
    bool bNamed = false;
    for (const CapturedLogLine& rLine : capture.Lines())
        bNamed = bNamed || (rLine.nLevel == 1 && rLine.strText.rfind("Can't ", 0) == 0 &&
                            rLine.strText.find("'" + (m_dir / "deep").string()) != std::string::npos);
    EXPECT_TRUE(bNamed) << capture.Dump().substr(0, 2000);
}

TEST_F(CFileCompressorTest, BadArgumentsAndFolders)
{
    LogCapture capture;
    MemoryConsumer output;
    EXPECT_FALSE(CFileCompressor::CompressFilesInDir(CKRString(m_dir.Path().string()), nullptr));
    EXPECT_FALSE(CFileCompressor::CompressFilesInDir(CKRString((m_dir / "none").string()), &output));
    m_dir.WriteFile("plain", "x");
    EXPECT_FALSE(CFileCompressor::CompressFilesInDir(CKRString((m_dir / "plain").string()), &output));
    EXPECT_FALSE(CFileCompressor::DecompressFilesToDir(CKRString(m_dir.Path().string()), nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pConsumer"));
    EXPECT_TRUE(capture.Has("fs_exists(pathBaseDir) is false"));
    EXPECT_TRUE(capture.Has("fs_is_directory(pathBaseDir) is false"));
    EXPECT_TRUE(capture.Has("Handed in NULL pProducer"));

    // A target that cannot be made.
    EXPECT_FALSE(Unpack("", m_dir / "plain/below"));
    // "plain" is a file, so the target below it cannot be created and the unpack fails.
    EXPECT_TRUE(capture.Has("fs_create_directories(" + (m_dir / "plain/below").string() + ") failed."))
        << capture.Dump();
}

TEST_F(CFileCompressorTest, UnpackingReplacesAnExistingFolder)
{
    m_dir.WriteFile("target/old.txt", "old");
    m_dir.WriteFile("target/sub/older.txt", "older");
    LogCapture capture;
    // An existing target is removed first, so old.txt and sub/older.txt do not survive the unpack.
    ASSERT_TRUE(Unpack(Record("new.txt", "new"), m_dir / "target"));
    EXPECT_EQ(ReadTree(m_dir / "target"), (std::map<std::string, std::string> {{"new.txt", "new"}}));
    const CapturedLogLine* pLine = capture.Find("'" + (m_dir / "target").string() + "' already exists.  Removing");
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    // The removal is logged at level 7.
    EXPECT_EQ(pLine->nLevel, 7);

    ASSERT_TRUE(Unpack("", m_dir / "target")); // an empty stream leaves an empty folder
    EXPECT_TRUE(fs::is_directory(m_dir / "target"));
    EXPECT_TRUE(fs::is_empty(m_dir / "target"));
}

TEST_F(CFileCompressorTest, BrokenStreamsFailAndKeepWhatCameBefore)
{
    // Each broken record sits between two good ones: the first must survive the failure, and the
    // second is never reached.
    const std::string strGood = Record("good.txt", "good");
    const std::string strBroken = Record("f", "abc");
    const struct
    {
        const char* szName;
        std::string strStream;
        const char* szMessage;
    } aCases[] = {
        {"fewer bytes than the size", U32(1) + "f" + U32(10) + U32(0) + Bzip2("abc"), "uiBytesProduced == uiFileSize is false"},
        {"more bytes than the size", U32(1) + "f" + U32(2) + U32(0) + Bzip2("abc"), "uiBytesProduced == uiFileSize is false"},
        {"cut in the length", std::string("\x01\x00", 2), nullptr},
        {"path longer than the rest", U32(1000) + "f", nullptr},
        {"cut before the reserved field", U32(1) + "f" + U32(3), nullptr},
        {"cut inside the bzip2 stream", strBroken.substr(0, strBroken.size() - 5), nullptr},
        {"no bzip2 stream", U32(1) + "f" + U32(3) + U32(0) + "abcdefghijklmnop", nullptr},
        {"corrupt bzip2 data", strBroken.substr(0, strBroken.size() - 12) + "xxxxxxxxxxxx", nullptr},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        LogCapture capture;
        EXPECT_FALSE(Unpack(strGood + c.strStream + strGood, m_dir / "target"));
        // Records before the broken one are written as they are read, so a failed unpack keeps
        // good.txt.
        EXPECT_EQ(TempDir::ReadFile(m_dir / "target/good.txt"), "good");
        if (c.szMessage)
        {
            EXPECT_TRUE(capture.Has(c.szMessage)) << capture.Dump();
        }
    }

    // A size of 0 is no licence to write the whole stream.
    EXPECT_FALSE(Unpack(U32(1) + "f" + U32(0) + U32(0) + Bzip2(std::string(100000, 'z')), m_dir / "target"));
    // The declared size is 0 while the bzip2 data holds 100000 bytes; the unpack fails and f is
    // left empty.
    EXPECT_EQ(fs::file_size(m_dir / "target/f"), 0u);
}

TEST_F(CFileCompressorTest, PathsThatWouldLeaveTheFolderAreRefused)
{
    const fs::path pathTarget = m_dir / "box/target";
    const char* const aszPaths[] = {"", "/etc/evil", "\\etc\\evil", "C:evil", "c:/evil", "../evil",
                                    "a/../../evil", "a\\..\\..\\evil", "./a", "a/./b", "a//b", "a/", ".", "..",
                                    "a\\\\b"};
    std::vector<std::string> vecPaths(std::begin(aszPaths), std::end(aszPaths));
    // A path with an embedded NUL is added separately, since a C string literal would end at that
    // byte.
    vecPaths.push_back(std::string("a\0b", 3));
    for (const std::string& strPath : vecPaths)
    {
        SCOPED_TRACE(strPath);
        LogCapture capture;
        // Unpacking stops at the refused record, so after.txt is never written.
        EXPECT_FALSE(Unpack(Record("before.txt", "kept") + Record(strPath, "evil") + Record("after.txt", "x"), pathTarget));
        EXPECT_EQ(ReadTree(pathTarget), (std::map<std::string, std::string> {{"before.txt", "kept"}}));
        // box holds only the target, so nothing was written beside it.
        EXPECT_EQ(ReadTree(m_dir / "box").size(), 1u);
        bool bNamed = false;
        for (const CapturedLogLine& rLine : capture.Lines())
            bNamed = bNamed || (rLine.nLevel == 1 && rLine.strText.find("'" + strPath.substr(0, strPath.find('\0'))) !=
                                                        std::string::npos &&
                                rLine.strText.find("Refusing") == 0);
        EXPECT_TRUE(bNamed) << capture.Dump();
    }

    // Links planted below the target while it is unpacked are never written through.
    fs::create_directories(m_dir / "outside");
    m_dir.WriteFile("outside/file", "untouched");
    const std::string strFirst = Record("before.txt", "kept");
    // Each case plants a link at a different place: a folder directly below the target, a folder
    // one level down, and a file link named exactly as the record's path.
    for (const auto& [szLink, szPath, pathLinkTarget] :
         {std::tuple<const char*, const char*, fs::path> {"dir", "dir/evil.txt", m_dir / "outside"},
          {"sub/dir", "sub/dir/evil.txt", m_dir / "outside"},
          {"leaf", "leaf", m_dir / "outside/file"}})
    {
        SCOPED_TRACE(szPath);
        const fs::path pathStream = m_dir.WriteFile("stream.dat", strFirst + Record(szPath, "evil"));
        // The hook fires once the first record has been read, so the link exists before the second
        // record's path is resolved. The init-captures copy the structured bindings into the
        // lambda.
        CHookedStream input(pathStream, strFirst.size(), [&, szLink = szLink, pathLinkTarget = pathLinkTarget] {
            fs::create_directories((pathTarget / szLink).parent_path());
            fs::create_symlink(pathLinkTarget, pathTarget / szLink);
        });
        LogCapture capture;
        EXPECT_FALSE(CFileCompressor::DecompressFilesToDir(CKRString(pathTarget.string()), &input));
        EXPECT_TRUE(capture.HasSubstring("Refusing the path '" + std::string(szPath) + "'")) << capture.Dump();
        // The files the links point to are left unchanged, and the record written before the link
        // still holds its content.
        EXPECT_EQ(ReadTree(m_dir / "outside"), (std::map<std::string, std::string> {{"file", "untouched"}}));
        EXPECT_EQ(TempDir::ReadFile(pathTarget / "before.txt"), "kept");
    }
}
