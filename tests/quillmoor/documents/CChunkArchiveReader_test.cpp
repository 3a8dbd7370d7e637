/*
 * Tests for unpacking chunk archives: a zlib stream of records, each a 16-bit path size, a 64-bit
 * content size, the path and then the content, written into a layer folder while a CChunk records
 * each file's path, SHA-256 and size. The ChunkArchive fixture writes the archive bytes into a
 * temporary folder, extracts them into its "layer" folder with a fresh chunk, and then lists what
 * the chunk and the disk hold. The cases cover record order, hashes and progress, where each
 * broken archive fails, and paths refused for being unsafe, too long, repeated or reached through
 * a link, with the written files removed afterwards. ExpectedChunk compares the result against a
 * known chunk, and the last tests check MaxArchiveSize and a full disk.
 */
#include "quillmoor/documents/CChunkArchiveReader.h"

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CChangeProgress.h"

#include "support/ChunkArchiveBuilder.h"
#include "support/DiskFullAfter.h"
#include "support/InstalledRealDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Record = ArchiveRecord;

CKRString Text(const fs::path& path)
{
    return fs_path_text(path);
}

std::string Records(const std::vector<Record>& vecRecords)
{
    // Builds the uncompressed record stream: for each record, a path size, a content size, the
    // path and then the content.
    return ArchiveRecords(vecRecords);
}

std::string Compress(const std::string& strRaw, int nLevel = Z_BEST_COMPRESSION)
{
    std::string strOut = ZlibCompress(strRaw, nLevel);
    // zlib output always has a header and a checksum, even for empty input, so an empty string can
    // only mean the helper failed.
    EXPECT_FALSE(strOut.empty());
    return strOut;
}

std::string Sha256(const std::string& strData)
{
    CSHA256Hasher hasher;
    hasher.StartHashing();
    // The hasher takes a 32-bit count, and every input here is far smaller than that.
    hasher.ConsumeData(strData.data(), static_cast<std::uint32_t>(strData.size()));
    hasher.FinishHashing();
    return hasher.GetHash().ToStdString();
}

std::string RandomBytes(std::size_t nCount, unsigned uSeed)
{
    // A fixed seed gives the same bytes on every run, and these bytes hardly compress, so the
    // archive's size follows the content.
    std::minstd_rand engine(uSeed);
    std::string strBytes(nCount, '\0');
    for (char& ch : strBytes)
        ch = static_cast<char>(engine());
    return strBytes;
}

class ChunkArchive : public ::testing::Test
{
protected:
    // Each call writes over the same archive.bin, so only the latest archive is on disk.
    CKRString WriteArchive(const std::string& strBytes) const
    {
        return Text(m_dir.WriteFile("archive.bin", strBytes));
    }

    // Extracts into the layer folder with a fresh chunk.
    bool Extract(const std::string& strBytes, CChangeProgress* pProgress = nullptr)
    {
        // A fresh chunk each time, so ChunkPaths lists only this extraction. The layer folder is
        // not cleared, and tests that need a clean folder remove it themselves.
        m_spChunk = CChunk::Create(LayerDir());
        return CChunkArchiveReader::Extract(WriteArchive(strBytes), LayerDir(), m_spChunk, pProgress);
    }

    CKRString LayerDir() const { return Text(m_dir / "layer"); }
    fs::path LayerPath(const std::string& strRelative) const { return m_dir / "layer" / strRelative; }

    std::vector<std::string> ChunkPaths() const
    {
        std::vector<std::string> vecPaths;
        for (const CChunk::CFile& rFile : m_spChunk->GetFiles())
            vecPaths.push_back(rFile.m_strPath.ToStdString());
        return vecPaths;
    }

    // Every entry below the layer folder, as relative paths.
    std::vector<std::string> LayerEntries() const
    {
        std::vector<std::string> vecEntries;
        if (!fs::exists(m_dir / "layer"))
            return vecEntries;
        // Folders appear here as well as files. The list is sorted because directory iteration has
        // no set order.
        for (const auto& rEntry : fs::recursive_directory_iterator(m_dir / "layer"))
            vecEntries.push_back(rEntry.path().lexically_relative(m_dir / "layer").native());
        std::sort(vecEntries.begin(), vecEntries.end());
        return vecEntries;
    }

    TempDir m_dir;
    std::shared_ptr<CChunk> m_spChunk;
};

TEST_F(ChunkArchive, WritesEveryRecordInOrderWithHashesSizesAndProgress)
{
    // The longer old content checks that "new" replaces the whole file and leaves no tail of the
    // old bytes behind.
    m_dir.WriteFile("layer/keep.txt", "old content that is longer");
    const std::string strBig(3 * 1024 * 1024 + 17, 'z'); // several pieces
    const std::vector<Record> vecRecords = {
        {"keep.txt", "new"}, {"a\\b\\c.txt", "deep"}, {"empty", ""}, {"big/zeros.bin", strBig}};
    CChangeProgress progress;
    // Set beforehand so the test can show that extraction adds to installed bytes and leaves
    // downloaded bytes alone.
    progress.m_uBytesDownloaded = 5;

    ASSERT_TRUE(Extract(Compress(Records(vecRecords)), &progress));

    // The chunk keeps archive order and stores the backslash path with forward slashes.
    EXPECT_EQ((std::vector<std::string>{"keep.txt", "a/b/c.txt", "empty", "big/zeros.bin"}), ChunkPaths());
    for (std::size_t nIndex = 0; nIndex < vecRecords.size(); ++nIndex)
    {
        const CChunk::CFile& rFile = m_spChunk->GetFiles()[nIndex];
        EXPECT_EQ(vecRecords[nIndex].strContent, TempDir::ReadFile(LayerPath(rFile.m_strPath.ToStdString())));
        EXPECT_EQ(Sha256(vecRecords[nIndex].strContent), rFile.m_strHash.ToStdString());
        EXPECT_EQ(vecRecords[nIndex].strContent.size(), rFile.m_uSize);
    }
    // Installed bytes are the sum of the content sizes: 3 for "new", 4 for "deep", 0 for "empty",
    // plus the big file.
    EXPECT_EQ(3u + 4u + strBig.size(), progress.m_uBytesInstalled.load());
    EXPECT_EQ(5u, progress.m_uBytesDownloaded.load());
    EXPECT_EQ(0u, progress.m_uBytesUninstalled.load());
}

TEST_F(ChunkArchive, EndsWhereTheStreamEndsWhateverTheInputPieces)
{
    // Stored blocks make the compressed size follow the content size byte for byte, so the
    // checksum (the last 4 bytes) can be put at the 1 MiB piece boundary and around it.
    constexpr std::size_t PIECE = 1024 * 1024;
    const std::string strContent = RandomBytes(PIECE, 7);
    for (const std::size_t nTrailerStart : {PIECE - 3, PIECE - 1, PIECE, PIECE + 1, PIECE + 5})
    {
        // The content starts 64 bytes short of one piece, and the loop below moves the trailer
        // onto the wanted offset.
        std::size_t nContent = PIECE - 64;
        std::string strArchive;
        for (int nTry = 0; nTry < 8; ++nTry)
        {
            strArchive = Compress(Records({{"first", "1"}, {"r", strContent.substr(0, nContent)}}), Z_NO_COMPRESSION);
            const std::size_t nAt = strArchive.size() - 4;
            if (nAt == nTrailerStart)
                break;
            // Each try shifts the content length by the gap between where the trailer landed and
            // where it should be. For example, a trailer at PIECE+40 aimed at PIECE removes 40
            // content bytes. More than one try can be needed because stored-block headers also
            // shift with the length.
            nContent = nContent + nTrailerStart - nAt;
        }
        ASSERT_EQ(nTrailerStart, strArchive.size() - 4);
        SCOPED_TRACE(nTrailerStart);
        ASSERT_TRUE(Extract(strArchive));
        // The full last record is written wherever the four checksum bytes fall relative to a
        // piece boundary.
        EXPECT_EQ(nContent, fs::file_size(LayerPath("r")));
        EXPECT_EQ((std::vector<std::string>{"first", "r"}), ChunkPaths());
    }
}

TEST_F(ChunkArchive, BrokenArchivesFailAtTheStepThatWasReading)
{
    const std::string strGood = Records({{"one.txt", "first"}});
    const std::string strSecond = Records({{"two.txt", "0123456789"}});
    const std::string strWhole = Compress(strGood + strSecond);
    std::string strWrongChecksum = strWhole;
    // The last byte of a zlib stream belongs to its Adler-32 checksum, so flipping one of its bits
    // leaves the records intact but breaks the check.
    strWrongChecksum.back() ^= 0x01;
    struct Case
    {
        const char* szName;
        std::string strArchive;
        const char* szLogText;
        std::vector<std::string> vecFilesAfter;
    };
    // Each cut lands in a different field of "two.txt". Five bytes give the 2 path-size bytes and
    // 3 of the 8 content-size bytes. Twelve bytes give the 10 head bytes and 2 of the 7 path
    // bytes. The "huge" record announces 2^32+1 bytes but holds one.
    const std::vector<Case> vecCases = {
        {"no record", Compress(""), "decompressor.ProduceValue<uint16_t>(nPathSize) is false", {}},
        {"cut in a head", Compress(strGood + strSecond.substr(0, 5)),
         "decompressor.ProduceValue<uint64_t>(nContentSize) is false", {"one.txt"}},
        {"cut in a path", Compress(strGood + strSecond.substr(0, 12)),
         "decompressor.ProduceUTF8String(strPathFromArchive, nPathSize) is false", {"one.txt"}},
        {"cut in content", Compress(strGood + strSecond.substr(0, strSecond.size() - 3)),
         "uiFileSize == nContentSize is false", {"one.txt"}},
        {"size beyond 32 bits", Compress(Records({{"huge", "x", (std::uint64_t {1} << 32) + 1}})),
         "uiFileSize == nContentSize is false", {}},
        {"file cut short", strWhole.substr(0, 3),
         "Input producer has no more data, but we haven't finished producing output.  Either too much data was asked "
         "for, or the input producer is corrupt.",
         {}},
        {"not zlib", "plain text, not an archive", "zlib inflate ERROR: Data Error", {}},
        // The checksum is met while the last record's content is read: that file is not whole.
        {"wrong checksum", strWrongChecksum, "zlib inflate ERROR: Data Error", {"one.txt"}},
    };
    for (const Case& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.szName);
        // Each case starts without a layer folder, so the listed files come only from that case.
        fs::remove_all(m_dir / "layer");
        LogCapture log;
        EXPECT_FALSE(Extract(rCase.strArchive));
        EXPECT_TRUE(log.Has(rCase.szLogText)) << log.Dump();
        // What was written whole stays, and stays listed.
        EXPECT_EQ(rCase.vecFilesAfter, ChunkPaths());
        for (const std::string& strPath : rCase.vecFilesAfter)
            EXPECT_TRUE(fs::exists(LayerPath(strPath)));
    }
}

TEST_F(ChunkArchive, UnsafePathFailsTheWholeArchiveAndTakesItsFilesBack)
{
    m_dir.WriteFile("layer/there.txt", "before");
    // The path with a NUL byte gets an explicit length of 8, since the string would otherwise end
    // at the NUL.
    const std::vector<std::string> vecBadPaths = {
        "../escape", "/abs/file", "C:/file", "a/../../b", "a//b", "./a", "a/.", "x\\..\\..\\y", "",
        std::string("nul\0byte", 8), "bad\xff/utf8", "chunks.xml"};
    for (const std::string& strBad : vecBadPaths)
    {
        SCOPED_TRACE(strBad);
        LogCapture log;
        // The bad record comes third, after records that create folders and files, so the test
        // sees that they are taken back.
        EXPECT_FALSE(Extract(Compress(Records({{"new/deeper/one", "1"}, {"two", "2"}, {strBad, "bad"}}))));
        EXPECT_TRUE(log.HasSubstring("Refused path '")) << log.Dump();
        // The folders new and new/deeper are gone as well, and the file that was already there is
        // untouched.
        EXPECT_EQ((std::vector<std::string>{"there.txt"}), LayerEntries());
        EXPECT_TRUE(m_spChunk->GetFiles().empty());
    }
    // These are the places "../escape" and "a/../../b" would reach if their parent steps were
    // followed.
    EXPECT_FALSE(fs::exists(m_dir / "escape"));
    EXPECT_FALSE(fs::exists(m_dir / "b"));
}

// A relative path of exactly nLength bytes, its components nComponent bytes long except a
// shorter last one.
std::string PathOfLength(std::size_t nLength, std::size_t nComponent)
{
    // For example, length 10 with components of 3 gives "ddd/" and then "ddd/ddd/". Adding another
    // would reach 12, so two 'f's make "ddd/ddd/ff".
    std::string strPath;
    while (strPath.size() + nComponent + 1 < nLength)
        strPath += std::string(nComponent, 'd') + "/";
    strPath += std::string(nLength - strPath.size(), 'f');
    return strPath;
}

TEST_F(ChunkArchive, PathsAtTheSystemLimitsExtractAndLongerOnesFailTheWholeArchive)
{
    m_dir.WriteFile("layer/there.txt", "before");
    // The whole path as the system gets it: the layer folder, a separator and the record path.
    const std::size_t nRoom = PATH_MAX - 1 - LayerDir().size() - 1;
    struct Case
    {
        const char* szName;
        std::string strPath;
        bool bExtracts;
    };
    // A component over NAME_MAX is refused whether it is a folder in the middle or the last name.
    // UINT16_MAX is the longest path a 16-bit path size can announce.
    const std::vector<Case> vecCases = {
        {"component at the limit", std::string(NAME_MAX, 'n') + "/" + std::string(NAME_MAX, 'm'), true},
        {"component one over", "a/" + std::string(NAME_MAX + 1, 'n') + "/f", false},
        {"last component one over", "a/" + std::string(NAME_MAX + 1, 'n'), false},
        {"whole path at the limit", PathOfLength(nRoom, 200), true},
        {"whole path one over", PathOfLength(nRoom + 1, 200), false},
        {"64 KiB of folders", PathOfLength(UINT16_MAX, 1), false},
    };
    for (const Case& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.szName);
        LogCapture log;
        const bool bExtracted = Extract(Compress(Records({{"new/one", "1"}, {rCase.strPath, "end"}})));
        EXPECT_EQ(rCase.bExtracts, bExtracted) << log.Dump().substr(0, 2000);
        if (rCase.bExtracts)
        {
            EXPECT_EQ("end", TempDir::ReadFile(LayerPath(rCase.strPath)));
            EXPECT_EQ((std::vector<std::string>{"new/one", rCase.strPath}), ChunkPaths());
        }
        else
        {
            EXPECT_TRUE(log.HasSubstring("Refused path '")) << log.Dump().substr(0, 2000);
            EXPECT_TRUE(m_spChunk->GetFiles().empty());
            // A refused archive leaves the folder as it found it.
            EXPECT_EQ((std::vector<std::string>{"there.txt"}), LayerEntries());
        }
        // The folder is rebuilt after each case so that every case starts from the same single
        // file.
        fs::remove_all(m_dir / "layer");
        m_dir.WriteFile("layer/there.txt", "before");
    }
}

TEST_F(ChunkArchive, RepeatedPathFailsTheWholeArchive)
{
    m_dir.WriteFile("layer/there.txt", "before");
    // After backslashes become slashes, both spellings name the same file as the first record.
    for (const char* szRepeat : {"a/b.txt", "a\\b.txt"})
    {
        SCOPED_TRACE(szRepeat);
        LogCapture log;
        EXPECT_FALSE(Extract(Compress(Records({{"a/b.txt", "first"}, {"c", "2"}, {szRepeat, "second"}}))));
        EXPECT_TRUE(log.HasSubstring("Refused path '")) << log.Dump();
        EXPECT_TRUE(m_spChunk->GetFiles().empty());
        EXPECT_EQ((std::vector<std::string>{"there.txt"}), LayerEntries());
    }
}

TEST_F(ChunkArchive, NeverWritesThroughALinkBelowTheLayerFolder)
{
    m_dir.WriteFile("outside/file", "outside");
    m_dir.WriteFile("layer/there.txt", "before");
    // Three links inside the layer folder: one to a folder outside it, one to a file outside it,
    // and one whose target does not exist.
    fs::create_directory_symlink(m_dir / "outside", LayerPath("linkdir"));
    fs::create_symlink(m_dir / "outside/file", LayerPath("linkfile"));
    fs::create_symlink(m_dir / "outside/dangling", LayerPath("dangling"));
    for (const char* szBad : {"linkdir/new", "linkdir/file", "linkfile", "dangling"})
    {
        SCOPED_TRACE(szBad);
        LogCapture log;
        EXPECT_FALSE(Extract(Compress(Records({{"ok", "1"}, {szBad, "bad"}}))));
        EXPECT_TRUE(log.HasSubstring("a symbolic link lies on its way")) << log.Dump();
        // "ok" was written before the bad record, and it is removed again.
        EXPECT_FALSE(fs::exists(LayerPath("ok")));
    }
    // Nothing outside the layer folder was written, overwritten or created through the dangling
    // link.
    EXPECT_EQ("outside", TempDir::ReadFile(m_dir / "outside/file"));
    EXPECT_FALSE(fs::exists(m_dir / "outside/new"));
    EXPECT_FALSE(fs::exists(m_dir / "outside/dangling"));

    // The layer folder itself may be a link.
    fs::create_directory_symlink(m_dir / "outside", m_dir / "linked-layer");
    // Only links below the layer folder are refused. Here the layer path itself resolves through a
    // link, and extraction succeeds.
    m_spChunk = CChunk::Create();
    EXPECT_TRUE(CChunkArchiveReader::Extract(WriteArchive(Compress(Records({{"in", "in"}}))),
                                             Text(m_dir / "linked-layer"), m_spChunk, nullptr));
    EXPECT_EQ("in", TempDir::ReadFile(m_dir / "outside/in"));
}

TEST_F(ChunkArchive, RefusesMissingArchiveAndMissingChunk)
{
    LogCapture log;
    const CKRString strMissing = Text(m_dir / "missing.bin");
    EXPECT_FALSE(CChunkArchiveReader::Extract(strMissing, LayerDir(), CChunk::Create(), nullptr));
    EXPECT_TRUE(log.Has("Call input.Open(rStrArchivePath) failed"));
    EXPECT_TRUE(log.Has("Error opening chunk archive for reading: " + strMissing.ToStdString()));
    EXPECT_FALSE(CChunkArchiveReader::Extract(strMissing, LayerDir(), nullptr, nullptr));
    EXPECT_TRUE(log.Has("Handed in NULL spChunk"));
    std::uint64_t uSize = 1;
    // uSize starts at 1 so that a refused call can be told apart from one that set it.
    EXPECT_FALSE(CChunkArchiveReader::ProduceFile(nullptr, Text(m_dir / "f"), &uSize, nullptr));
    EXPECT_TRUE(log.Has("Handed in NULL pProducer"));
}

// Extraction against an expected chunk, through the chunk's own entry.
class ExpectedChunk : public ChunkArchive
{
protected:
    ExpectedChunk()
    {
        // Built once per test. The two records hold 6 and 11 bytes, 17 in all, with b.txt first
        // and a backslash path second.
        m_strArchive = WriteArchive(Compress(Records({{"b.txt", "second"}, {"a\\x.dat", "first file\n"}})));
    }

    std::shared_ptr<CChunk> ExtractExpecting(const char* szHash, std::uint64_t uSize, CChangeProgress* pProgress)
    {
        return CChunk::ExtractArchive(m_strArchive, LayerDir(), szHash, uSize, pProgress, true);
    }

    // SHA-256 over "a/x.dat", "b.txt", then the hash texts of their contents.
    static constexpr const char* HASH_CHUNK = "7ab046b07f58a311926332dec5d45791c5f303619bf00b0468bc5fc17f03fb99";
    CKRString m_strArchive;
};

TEST_F(ExpectedChunk, MatchingChunkKeepsTheComputedFileHashes)
{
    LogCapture log;
    CChangeProgress progress;
    // 17 is "second" (6) plus "first file\n" (11).
    const std::shared_ptr<CChunk> spChunk = ExtractExpecting(HASH_CHUNK, 17, &progress);
    ASSERT_TRUE(spChunk);
    EXPECT_EQ(HASH_CHUNK, spChunk->GetHash().ToStdString());
    EXPECT_EQ(17u, spChunk->GetSize());
    ASSERT_EQ(2u, spChunk->GetFiles().size());
    // Index 1 is a\x.dat, because the chunk keeps archive order while the hash is taken over
    // sorted paths.
    EXPECT_EQ(Sha256("first file\n"), spChunk->GetFiles()[1].m_strHash.ToStdString());
    EXPECT_EQ(11u, spChunk->GetFiles()[1].m_uSize);
    EXPECT_EQ(17u, progress.m_uBytesInstalled.load());
    EXPECT_TRUE(log.Has("Start Archive Extract:  " + m_strArchive.ToStdString()));
    EXPECT_TRUE(log.Has("Finish Archive Extract: " + m_strArchive.ToStdString()));

    // With no expectation the chunk is hashed from the files written.
    fs::remove_all(m_dir / "layer");
    // The hash computed from the files matches, although the archive lists b.txt first, so record
    // order does not change the chunk hash.
    const std::shared_ptr<CChunk> spComputed = CChunk::ExtractArchive(m_strArchive, LayerDir());
    ASSERT_TRUE(spComputed);
    EXPECT_EQ(HASH_CHUNK, spComputed->GetHash().ToStdString());
}

// The real disk, counting the files made through it while it lives.
class CCountingDisk : public CInstalledRealDisk
{
public:
    int Open(const char* szPath, int nFlags, mode_t mode) override
    {
        // O_CREAT counts as a creation even when the file already exists, so this counts attempts,
        // not new files.
        m_nCreated += (nFlags & O_CREAT) != 0 ? 1 : 0;
        return CRealDisk::Open(szPath, nFlags, mode);
    }
    int OpenAt(int nDirFd, const char* szDirPath, const char* szName, int nFlags, mode_t mode) override
    {
        m_nCreated += (nFlags & O_CREAT) != 0 ? 1 : 0;
        return CRealDisk::OpenAt(nDirFd, szDirPath, szName, nFlags, mode);
    }

    int m_nCreated = 0;
};

// A chunk described with its files, as the warehouse's list gives it.
std::shared_ptr<CChunk> ListingChunk(const char* szHash, std::uint64_t uSize, const std::vector<Record>& vecFiles)
{
    // Each file's hash and size come from its record content, so they match what the archive would
    // produce.
    std::shared_ptr<CChunk> spChunk = CChunk::Create();
    EXPECT_TRUE(spChunk->SetHash(szHash));
    EXPECT_TRUE(spChunk->SetSize(uSize));
    for (const Record& rFile : vecFiles)
        EXPECT_TRUE(spChunk->AddFile(CKRString(rFile.strPath), CKRString(Sha256(rFile.strContent)),
                                     rFile.strContent.size()));
    return spChunk;
}

TEST_F(ExpectedChunk, AChunkThatListsItsFilesTakesTheirRecordsInAnyOrderAndSeparator)
{
    const std::shared_ptr<CChunk> spExpected =
        ListingChunk(HASH_CHUNK, 17, {{"a/x.dat", "first file\n"}, {"b.txt", "second"}});
    // The listing uses "a/x.dat" and puts it first, while the archive puts it second and spells it
    // with a backslash.
    const std::shared_ptr<CChunk> spChunk = CChunk::ExtractArchive(m_strArchive, LayerDir(), *spExpected, nullptr, false);
    ASSERT_TRUE(spChunk);
    EXPECT_EQ(HASH_CHUNK, spChunk->GetHash().ToStdString());
    EXPECT_EQ("first file\n", TempDir::ReadFile(LayerPath("a/x.dat")));
}

// A record the expected chunk does not list stops the archive where it stands: nothing of it or
// after it is written, and what came before goes again.
TEST_F(ExpectedChunk, ARecordTheChunkDoesNotListFailsTheArchiveAtThatRecord)
{
    m_dir.WriteFile("layer/there.txt", "before");
    const std::shared_ptr<CChunk> spExpected =
        ListingChunk(HASH_CHUNK, 17, {{"a/x.dat", "first file\n"}, {"b.txt", "second"}});
    const CKRString strArchive = WriteArchive(Compress(
        Records({{"b.txt", "second"}, {"new/stray.txt", "not listed"}, {"a\\x.dat", "first file\n"}})));
    LogCapture log;
    CChangeProgress progress;
    EXPECT_FALSE(CChunk::ExtractArchive(strArchive, LayerDir(), *spExpected, &progress, false));
    EXPECT_TRUE(log.Has("Refused path 'new/stray.txt' in chunk archive " + strArchive.ToStdString() +
                        ": the expected chunk does not list it"))
        << log.Dump();
    EXPECT_TRUE(log.Has("Removing the files written from chunk archive " + strArchive.ToStdString()));
    // The 6 bytes are "second" from b.txt, the only record before the stray one.
    EXPECT_EQ(6u, progress.m_uBytesInstalled.load()) << "only the record before the stray one was written";
    EXPECT_EQ((std::vector<std::string>{"there.txt"}), LayerEntries());

    // Described by hash and size alone, the chunk lists nothing: the archive is unpacked whole
    // and only then found to be another chunk.
    LogCapture logUnlisted;
    // With size 0 and no file list, the stray record is written, the whole archive is hashed, and
    // only then is it refused.
    EXPECT_FALSE(CChunk::ExtractArchive(strArchive, LayerDir(), HASH_CHUNK, 0, nullptr, false));
    EXPECT_TRUE(logUnlisted.HasSubstring("gives chunk hash")) << logUnlisted.Dump();
    EXPECT_EQ((std::vector<std::string>{"there.txt"}), LayerEntries());
}

// A second record of a path would overwrite bytes already hashed: the archive is refused there,
// whether the expected chunk lists its files or is known by hash and size alone, and every file
// it wrote goes again, folders included.
TEST_F(ExpectedChunk, APathNamedTwiceFailsTheArchiveAndItsFilesGo)
{
    m_dir.WriteFile("layer/there.txt", "before");
    const std::shared_ptr<CChunk> spExpected =
        ListingChunk(HASH_CHUNK, 17, {{"a/x.dat", "first file\n"}, {"b.txt", "second"}});
    const CKRString strArchive = WriteArchive(
        Compress(Records({{"a/x.dat", "first file\n"}, {"b.txt", "second"}, {"a\\x.dat", "again"}})));
    // The refusal and the clean-up are checked both with a file listing and with hash and size
    // alone.
    for (const bool bListed : {true, false})
    {
        LogCapture log;
        const std::shared_ptr<CChunk> spChunk =
            bListed ? CChunk::ExtractArchive(strArchive, LayerDir(), *spExpected, nullptr, false)
                    : CChunk::ExtractArchive(strArchive, LayerDir(), HASH_CHUNK, 17, nullptr, false);
        EXPECT_FALSE(spChunk) << bListed;
        EXPECT_TRUE(log.Has("Refused path 'a\\x.dat' in chunk archive " + strArchive.ToStdString() +
                            ": the archive names it twice"))
            << bListed << log.Dump();
        EXPECT_TRUE(log.Has("Removing the files written from chunk archive " + strArchive.ToStdString()));
        EXPECT_EQ((std::vector<std::string>{"there.txt"}), LayerEntries()) << bListed;
    }
}

// However many records follow that the chunk does not list, no file is made for them, and the
// clean-up has only the listed files to take back.
TEST_F(ExpectedChunk, ManyUnlistedRecordsMakeNoFileBeyondTheListedOnes)
{
    const std::shared_ptr<CChunk> spExpected =
        ListingChunk(HASH_CHUNK, 17, {{"a/x.dat", "first file\n"}, {"b.txt", "second"}});
    std::vector<Record> vecRecords = {{"b.txt", "second"}, {"a/x.dat", "first file\n"}};
    // 5000 empty records that are not in the listing follow the two listed ones.
    for (int nStray = 0; nStray < 5000; ++nStray)
        vecRecords.push_back({"stray/" + std::to_string(nStray), ""});
    const CKRString strArchive = WriteArchive(Compress(Records(vecRecords)));
    LogCapture log;
    std::shared_ptr<CChunk> spChunk;
    int nCreated = 0;
    {
        CCountingDisk disk;
        spChunk = CChunk::ExtractArchive(strArchive, LayerDir(), *spExpected, nullptr, false);
        // Read before the disk goes out of scope, since the count lives in it.
        nCreated = disk.m_nCreated;
    }
    EXPECT_FALSE(spChunk);
    EXPECT_TRUE(log.HasSubstring("Refused path 'stray/0' in chunk archive")) << log.Dump().substr(0, 2000);
    // Only the two listed files were opened for creation, so refusal at stray/0 comes before any
    // file is made for it.
    EXPECT_EQ(2, nCreated);
    // Without a pre-existing file, the clean-up leaves the layer folder empty, with its subfolder
    // "a" gone too.
    EXPECT_TRUE(LayerEntries().empty());
}

TEST_F(ExpectedChunk, MismatchRemovesTheWrittenFiles)
{
    const std::string strOtherHash(64, 'a');
    struct Case
    {
        const char* szHash;
        std::uint64_t uSize;
        const char* szLogText;
    };
    // The first case has a wrong hash with the right size, so the computed hash is logged. Size 0
    // checks the hash alone. 18 finds the archive too short at its end. 16 and 3 are exceeded
    // while reading, and 3 is enforced even without a hash.
    const std::vector<Case> vecCases = {
        {strOtherHash.c_str(), 17, "gives chunk hash 7ab046b07f58a311926332dec5d45791c5f303619bf00b0468bc5fc17f03fb99"},
        {strOtherHash.c_str(), 0, "gives chunk hash"},
        {HASH_CHUNK, 18, "gives 17 bytes, expected 18"},
        {HASH_CHUNK, 16, "holds more than the expected 16 bytes"},
        {"", 3, "holds more than the expected 3 bytes"},
    };
    for (const Case& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.szLogText);
        LogCapture log;
        EXPECT_FALSE(ExtractExpecting(rCase.szHash, rCase.uSize, nullptr));
        EXPECT_TRUE(log.HasSubstring(rCase.szLogText)) << log.Dump();
        EXPECT_TRUE(log.Has("Removing the files written from chunk archive " + m_strArchive.ToStdString()));
        EXPECT_TRUE(LayerEntries().empty());
    }
}

// The bound a download of an archive is held to: the announced size while it is plausible,
// zlib's bound for the chunk's records otherwise, a fixed one when the chunk has no size.
TEST(ChunkArchiveBound, IsTheAnnouncedSizeOrWhatZlibNeedsForTheChunksRecordsWhicheverIsSmaller)
{
    constexpr std::uint64_t MAX = UINT64_MAX;
    constexpr std::uint64_t HUGE_SIZE = std::uint64_t {1} << 63;
    constexpr std::uint64_t FOUR_GIB = std::uint64_t {4} * 1024 * 1024 * 1024;
    struct File
    {
        const char* szPath;
        std::uint64_t uSize;
    };
    struct Case
    {
        std::uint64_t uSize;
        std::uint64_t uArchiveSize;
        std::vector<File> vecFiles;
        std::uint64_t uExpected;
    };
    // For example, 1000 bytes with files "a/b.bin" and "c" gives 1000 + (10+7) + (10+1) = 1028
    // before compressBound. An announced size is taken when it is smaller, and a zero size gives 4
    // GiB. MAX-5 plus an 11-byte head would pass UINT64_MAX, so the result saturates at MAX.
    const std::vector<Case> vecCases = {
        {0, 0, {}, FOUR_GIB},
        {0, HUGE_SIZE, {}, FOUR_GIB},
        {0, 500, {}, 500},
        {1000, 0, {}, compressBound(1000)},
        {1000, HUGE_SIZE, {}, compressBound(1000)},
        {1000, MAX, {}, compressBound(1000)},
        {1000, 7, {}, 7},
        // Each listed file adds its record's head: 2 + 8 bytes and the path.
        {1000, 0, {{"a/b.bin", 600}, {"c", 400}}, compressBound(1000 + 10 + 7 + 10 + 1)},
        {HUGE_SIZE, 0, {}, compressBound(HUGE_SIZE)},
        // zlib's own sum would wrap round for these.
        {MAX, 0, {}, MAX},
        {MAX - 5, 0, {{"a", 1}}, MAX},
        {MAX, 42, {}, 42},
    };
    for (const Case& rCase : vecCases)
    {
        const std::shared_ptr<CChunk> spChunk = CChunk::Create();
        ASSERT_NE(spChunk, nullptr);
        for (const File& rFile : rCase.vecFiles)
            ASSERT_TRUE(spChunk->AddFile(CKRString(rFile.szPath), CKRString(), rFile.uSize));
        // Zero stands for "not set" in these cases, so the setter is skipped.
        if (rCase.uSize != 0)
        {
            ASSERT_TRUE(spChunk->SetSize(rCase.uSize));
        }
        if (rCase.uArchiveSize != 0)
        {
            ASSERT_TRUE(spChunk->SetArchiveSize(rCase.uArchiveSize));
        }
        EXPECT_EQ(CChunkArchiveReader::MaxArchiveSize(*spChunk), rCase.uExpected)
            << rCase.uSize << " announced " << rCase.uArchiveSize;
    }
}

// Bytes zlib cannot shrink, stored at any level, still fit the bound of a chunk announced
// without an archive size: the record heads count.
TEST(ChunkArchiveBound, HoldsEveryArchiveOfIncompressibleFiles)
{
    // Bytes from a 64-bit Mersenne Twister are close to incompressible, so the compressed stream
    // can grow beyond the raw sizes.
    std::mt19937_64 engine(7);
    for (const std::size_t nFileSize : {std::size_t {1}, std::size_t {100}, std::size_t {70000}})
    {
        std::vector<Record> vecRecords;
        const std::shared_ptr<CChunk> spChunk = CChunk::Create();
        ASSERT_NE(spChunk, nullptr);
        std::uint64_t uSize = 0;
        for (int nFile = 0; nFile < 3; ++nFile)
        {
            // Long paths make the record heads a real part of the stream, which the bound has to
            // include.
            Record record {"data/a-rather-long-folder-name/file-" + std::to_string(nFile) + ".bin",
                           std::string(nFileSize, '\0')};
            for (char& ch : record.strContent)
                ch = static_cast<char>(engine());
            ASSERT_TRUE(spChunk->AddFile(CKRString(record.strPath), CKRString(), nFileSize));
            uSize += nFileSize;
            vecRecords.push_back(record);
        }
        ASSERT_TRUE(spChunk->SetSize(uSize));
        for (const int nLevel : {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_BEST_COMPRESSION})
        {
            const std::string strArchive = Compress(Records(vecRecords), nLevel);
            EXPECT_LE(strArchive.size(), CChunkArchiveReader::MaxArchiveSize(*spChunk))
                << nFileSize << " bytes a file, level " << nLevel;
        }
    }
}

} // namespace

TEST_F(ChunkArchive, AFullDiskFailsTheArchiveWithALine)
{
    // The second file fills the disk.
    const std::string strArchive =
        Compress(Records({{"new/one", RandomBytes(2 * 1024 * 1024, 1)}, {"two", RandomBytes(2 * 1024 * 1024, 2)}}));
    LogCapture log;
    {
        // The limit of 3 MiB lets the first 2 MiB file fit and runs out during the second.
        CDiskFullAfter disk(3 * 1024 * 1024);
        EXPECT_FALSE(Extract(strArchive));
    }
    EXPECT_TRUE(log.HasSubstring(LayerPath("two").string() + ", error=28")) << log.Dump();
    // Neither the whole file nor the cut one stays, nor the folder made for them.
    EXPECT_TRUE(ChunkPaths().empty());
    // The folder made for the first file is removed together with both files.
    EXPECT_FALSE(fs_exists(LayerPath("new")));
    EXPECT_FALSE(fs_exists(LayerPath("two")));
}
