/*
 * Tests CChunk: its hash over sorted file paths and then file hashes, missing and non-file
 * entries, write-once setters, path rules for added files, removal, validation against the disk,
 * uninstalling, archive extraction failures, and reading and writing the chunks.xml list. The
 * ChunkDir fixture gives each test a new temporary layer folder holding two files whose hashes are
 * fixed constants. Failures inside CChunk are checked through the text LogCapture records.
 */
#include "quillmoor/model/CChunk.h"

#include "quillmoor/model/CValidationReport.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const char* const HASH_FIRST = "7ca46ed8705ae80e983715aa2d60e4c49c87465c9d9467cafddf02bfadf6fc77";  // "first file\n"
const char* const HASH_SECOND = "16367aacb67a4a017c8da8ab95682ccb390863780f7114dda0a0e0c55644c7c4"; // "second"
// SHA-256 over "a/x.dat", "b.txt", then the hash texts of their contents.
const char* const HASH_CHUNK = "7ab046b07f58a311926332dec5d45791c5f303619bf00b0468bc5fc17f03fb99";
// The hash a chunk with no files must end up with.
const char* const HASH_OF_NOTHING = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

CKRString Text(const fs::path& path)
{
    return fs_path_text(path);
}

// A chunk folder holding a/x.dat and b.txt.
class ChunkDir : public ::testing::Test
{
protected:
    // Each test starts from these two files, so tests that rewrite or delete them do not affect
    // one another.
    ChunkDir()
    {
        m_dir.WriteFile("layer/a/x.dat", "first file\n");
        m_dir.WriteFile("layer/b.txt", "second");
    }

    CKRString LayerDir() const { return Text(m_dir / "layer"); }

    // Creates a chunk for the fixture's layer folder and computes it. A failure is recorded as a
    // test failure, and the pointer is still returned as it is.
    std::shared_ptr<CChunk> Computed(const std::vector<CKRString>& vecPaths) const
    {
        auto spChunk = CChunk::Create(LayerDir(), vecPaths);
        EXPECT_TRUE(spChunk && spChunk->UpdateHashesAndSizes());
        return spChunk;
    }

    TempDir m_dir;
};

} // namespace

TEST_F(ChunkDir, HashIsOverSortedPathsThenFileHashes)
{
    // The order files were added in and the separator they were written with do not matter.
    for (const std::vector<CKRString>& vecPaths : {std::vector<CKRString>{"b.txt", "a/x.dat"},
                                                    std::vector<CKRString>{"a\\x.dat", "b.txt"}})
    {
        // Both lists give the same stored files: sorted, so "a/x.dat" comes before "b.txt", and
        // "a\\x.dat" is stored with a forward slash.
        const auto spChunk = Computed(vecPaths);
        EXPECT_EQ(spChunk->GetHash(), HASH_CHUNK);
        EXPECT_EQ(spChunk->GetSize(), 0u); // a computed chunk carries no chunk size
        ASSERT_EQ(spChunk->GetFiles().size(), 2u);
        EXPECT_EQ(spChunk->GetFiles()[0].m_strPath, "a/x.dat");
        EXPECT_EQ(spChunk->GetFiles()[0].m_strHash, HASH_FIRST);
        EXPECT_EQ(spChunk->GetFiles()[0].m_uSize, 11u);
        EXPECT_EQ(spChunk->GetFiles()[1].m_strHash, HASH_SECOND);
        EXPECT_EQ(spChunk->GetFiles()[1].m_uSize, 6u);
    }
    // An empty file list leaves nothing to hash and gives HASH_OF_NOTHING.
    EXPECT_EQ(Computed({})->GetHash(), HASH_OF_NOTHING);
}

TEST_F(ChunkDir, SwappedContentsOrARenameGiveAnotherHash)
{
    m_dir.WriteFile("layer/a/x.dat", "second");
    m_dir.WriteFile("layer/b.txt", "first file\n");
    const CKRString strSwapped = Computed({"a/x.dat", "b.txt"})->GetHash();
    // File hashes follow the sorted paths, so swapping the contents of the two paths changes the
    // chunk hash.
    EXPECT_NE(strSwapped, HASH_CHUNK);

    fs::rename(m_dir / "layer/b.txt", m_dir / "layer/c.txt");
    const CKRString strRenamed = Computed({"a/x.dat", "c.txt"})->GetHash();
    // A rename changes only the path text, and that is enough for a different hash.
    EXPECT_NE(strRenamed, strSwapped);
    EXPECT_NE(strRenamed, HASH_CHUNK);
}

TEST_F(ChunkDir, MissingFilesTakePartWithTheHashTheyHeld)
{
    LogCapture capture;
    const auto spChunk = Computed({"a/x.dat", "zz.txt"});
    // SHA-256 over "a/x.dat", "zz.txt" and the first file's hash; the missing file adds nothing more.
    EXPECT_EQ(spChunk->GetHash(), "b91b0d15525376c2d88768eb7c5e6bc958b4f9b3ac3a622148b15b08a68cc75f");
    // The missing file stays in the list and is marked invalid instead of being dropped.
    EXPECT_TRUE(spChunk->GetFiles()[1].m_bInvalid);
    // A missing file is not logged at all.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    // A folder where a file should be is reported and also left out.
    fs::create_directories(m_dir / "layer/zz.txt");
    EXPECT_TRUE(Computed({"a/x.dat", "zz.txt"}));
    // A folder in a file's place is logged through its check, yet the chunk is still created and
    // computed.
    EXPECT_TRUE(capture.Has("!fs_is_directory(pathFilename) is false"));
}

TEST_F(ChunkDir, UpdateSkipsAChunkThatCarriesHashAndSize)
{
    auto spExtracted = CChunk::Create(LayerDir(), {"a/x.dat", "gone.txt"});
    ASSERT_TRUE(spExtracted->SetHash("expected") && spExtracted->SetSize(17));
    // A chunk that already has a hash and a non-zero size is taken as given: the update succeeds
    // without reading the files.
    EXPECT_TRUE(spExtracted->UpdateHashesAndSizes());
    EXPECT_EQ(spExtracted->GetHash(), "expected");
    EXPECT_TRUE(spExtracted->GetFiles()[0].m_strHash.empty()); // the disk was not read
    // Since nothing was read, gone.txt is not found missing.
    EXPECT_FALSE(spExtracted->GetFiles()[1].m_bInvalid);

    // A computed chunk has no size, so it is read again every time.
    auto spComputed = Computed({"a/x.dat", "b.txt"});
    m_dir.WriteFile("layer/b.txt", "changed");
    ASSERT_TRUE(spComputed->UpdateHashesAndSizes());
    EXPECT_NE(spComputed->GetHash(), HASH_CHUNK);
    // "changed" is 7 bytes, and this size replaces the 6 of the first computation.
    EXPECT_EQ(spComputed->GetFiles()[1].m_uSize, 7u);
}

TEST(CChunk, SettersRefuseToReplaceAValue)
{
    LogCapture capture;
    auto spChunk = CChunk::Create();
    EXPECT_TRUE(spChunk->SetHash("one"));
    // A second hash is refused while one is stored, and nothing is logged for it.
    EXPECT_FALSE(spChunk->SetHash("two"));
    EXPECT_EQ(spChunk->GetHash(), "one");
    EXPECT_TRUE(capture.Lines().empty()); // a refused hash is silent
    // Adding a file clears the stored hash, and after that SetHash accepts a new value.
    EXPECT_TRUE(spChunk->AddFile("x"));  // the chunk must be computed again
    EXPECT_TRUE(spChunk->GetHash().empty());
    EXPECT_TRUE(spChunk->SetHash("two"));

    // Sizes above 32 bits are kept whole.
    EXPECT_TRUE(spChunk->SetSize(5368709120ULL));
    // Replacing a non-zero size is refused and logged, unlike the silent refusal of a hash.
    EXPECT_FALSE(spChunk->SetSize(1));
    EXPECT_TRUE(capture.Has("m_uChunkSize == 0 is false"));
    EXPECT_EQ(spChunk->GetSize(), 5368709120ULL);
    EXPECT_TRUE(spChunk->SetArchiveSize(4294967296ULL));
    EXPECT_FALSE(spChunk->SetArchiveSize(1));
    EXPECT_TRUE(capture.Has("m_nArchiveSize == 0 is false"));
    EXPECT_EQ(spChunk->GetArchiveSize(), 4294967296ULL);
}

TEST(CChunk, FilesAreKeptBelowTheChunkFolder)
{
    LogCapture capture;
    auto spChunk = CChunk::Create("/layer");
    EXPECT_TRUE(spChunk->AddFile("dir\\file.dat", "h", 5368709120ULL));
    EXPECT_EQ(spChunk->GetFiles().back().m_strPath, "dir/file.dat");
    EXPECT_EQ(spChunk->GetFiles().back().m_uSize, 5368709120ULL);
    // Refused: paths climbing out of the folder, absolute paths, drive paths, the empty path, and
    // a top-level chunks.xml, the name of the chunk list that LoadChunkDir reads. Both AddFile
    // overloads refuse them and log the same message.
    for (const char* szPath : {"../escape", "a/../../b", "/etc/passwd", "C:\\x", "", "chunks.xml"})
    {
        EXPECT_FALSE(spChunk->AddFile(szPath)) << szPath;
        EXPECT_FALSE(spChunk->AddFile(szPath, "h", 1)) << szPath;
        EXPECT_TRUE(capture.Has(std::string("Refused file path '") + szPath + "': it must stay inside the chunk folder"));
    }
    // chunks.xml is refused only at the top of the chunk folder; one level down it is an ordinary
    // file.
    EXPECT_TRUE(spChunk->AddFile("sub\\chunks.xml"));
    EXPECT_EQ(spChunk->GetFiles().back().m_strPath, "sub/chunks.xml");
    EXPECT_EQ(spChunk->GetFiles().size(), 2u);
    // One bad path in the list makes Create fail as a whole.
    EXPECT_FALSE(CChunk::Create("/layer", {"good", "../bad"}));
    EXPECT_TRUE(capture.Has("Call spChunk->AddFile(*itPath) failed"));
}

TEST(CChunk, RemoveFileErasesTheFirstMatchAndResetsTheHash)
{
    auto spChunk = CChunk::Create();
    spChunk->AddFile("a", "h1", 1);
    spChunk->AddFile("b", "h2", 2);
    // Duplicate paths are accepted, each as its own entry.
    spChunk->AddFile("a", "h3", 3);
    spChunk->SetHash("chunk");
    // A path that is not in the list changes nothing, not even the stored hash.
    EXPECT_FALSE(spChunk->RemoveFile("c"));
    EXPECT_EQ(spChunk->GetHash(), "chunk");
    // Only the first "a" is removed, so the entries with h2 and h3 remain in order.
    EXPECT_TRUE(spChunk->RemoveFile("a"));
    ASSERT_EQ(spChunk->GetFiles().size(), 2u);
    EXPECT_EQ(spChunk->GetFiles()[0].m_strHash, "h2");
    EXPECT_EQ(spChunk->GetFiles()[1].m_strHash, "h3");
    EXPECT_TRUE(spChunk->GetHash().empty());
}

TEST_F(ChunkDir, ValidationReportsMissingAndChangedFiles)
{
    auto spChunk = Computed({"a/x.dat", "b.txt"});
    CValidationReport cleanReport;
    CKRString strComputed;
    // Validation recomputes from the disk and, when given a pointer, writes the computed chunk
    // hash there.
    ASSERT_TRUE(spChunk->ValidateHashes(cleanReport, &strComputed));
    EXPECT_TRUE(cleanReport.IsValid());
    EXPECT_EQ(strComputed, HASH_CHUNK);

    fs::remove(m_dir / "layer/a/x.dat");
    m_dir.WriteFile("layer/b.txt", "first file\n");
    CValidationReport report;
    // The call still succeeds even though the report shows problems.
    ASSERT_TRUE(spChunk->ValidateHashes(report, nullptr));
    EXPECT_FALSE(report.IsValid());
    const std::vector<CKRString> vecExpected = {
        "File is invalid: a/x.dat",
        CKRString("File hashes do not match: (b.txt, b.txt) (") + HASH_SECOND + ", " + HASH_FIRST + ")",
    };
    EXPECT_EQ(report.GetLines(), vecExpected);
    EXPECT_EQ(spChunk->GetFiles()[1].m_strHash, HASH_SECOND); // the stored record is untouched

    LogCapture capture;
    CValidationReport unused;
    // Without a chunk folder there is nothing to read, so validation fails.
    EXPECT_FALSE(CChunk::Create()->ValidateHashes(unused, nullptr));
    EXPECT_TRUE(capture.Has("!m_strChunkDir.empty() is false"));
}

TEST_F(ChunkDir, UninstallRemovesFilesAndTheFoldersTheyLeaveEmpty)
{
    m_dir.WriteFile("layer/deep/er/est/f.txt", "x");
    m_dir.WriteFile("layer/shared/keep.txt", "kept");
    m_dir.WriteFile("layer/shared/g.txt", "x");
    auto spChunk = CChunk::Create(LayerDir(), {"deep/er/est/f.txt", "shared/g.txt", "b.txt", "missing/m.txt"});
    LogCapture capture;
    // The missing file is warned about at level 4, yet Uninstall still succeeds.
    EXPECT_TRUE(spChunk->Uninstall());

    // After its only file goes, the whole chain deep/er/est is removed because each folder is left
    // empty.
    EXPECT_FALSE(fs::exists(m_dir / "layer/deep"));
    EXPECT_FALSE(fs::exists(m_dir / "layer/b.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "layer/shared/g.txt"));
    // shared/ stays because keep.txt is not in the chunk, and a/x.dat stays because it was never
    // listed.
    EXPECT_TRUE(fs::exists(m_dir / "layer/shared/keep.txt"));
    EXPECT_TRUE(fs::exists(m_dir / "layer/a/x.dat"));
    EXPECT_TRUE(fs::is_directory(m_dir / "layer"));
    EXPECT_TRUE(capture.Has("Removing file deep/er/est/f.txt"));
    const auto* pWarning =
        capture.Find("Attempting to uninstall a missing chunk file: " + (m_dir / "layer/missing/m.txt").string());
    ASSERT_NE(pWarning, nullptr) << capture.Dump();
    EXPECT_EQ(pWarning->nLevel, 4);
}

TEST_F(ChunkDir, UninstallNeverRemovesTheChunkFolderItself)
{
    auto spChunk = CChunk::Create(LayerDir(), {"a/x.dat", "b.txt"});
    EXPECT_TRUE(spChunk->Uninstall());
    EXPECT_TRUE(fs::is_directory(m_dir / "layer"));
    // The folder is kept even when uninstalling leaves it empty.
    EXPECT_TRUE(fs::is_empty(m_dir / "layer"));

    LogCapture capture;
    auto spNoDir = CChunk::Create();
    spNoDir->SetHash("abc");
    EXPECT_FALSE(spNoDir->Uninstall());
    // Without a chunk folder Uninstall fails, and the message names the chunk by its hash.
    EXPECT_TRUE(capture.Has("Unable to uninstall chunk abc.  No chunk dir specified."));
}

TEST_F(ChunkDir, UninstallDoesNotReachThroughALinkBelowTheChunkFolder)
{
    m_dir.WriteFile("outside/victim.txt", "precious");
    fs::create_directory_symlink(m_dir / "outside", m_dir / "layer/link");
    // The chunk folder itself may be reached through a link.
    fs::create_directory_symlink(m_dir / "layer", m_dir / "layer-link");
    auto spChunk = CChunk::Create(Text(m_dir / "layer-link"), {"link/victim.txt", "a/x.dat"});
    LogCapture capture;
    EXPECT_TRUE(spChunk->Uninstall());
    EXPECT_TRUE(fs::exists(m_dir / "outside/victim.txt"));
    EXPECT_TRUE(fs::is_directory(m_dir / "outside"));
    EXPECT_TRUE(capture.Has("Refused to remove 'link/victim.txt': a folder on its way is a symbolic link"));
    // a/x.dat is removed through layer-link, and its folder a, now empty, goes with it.
    EXPECT_FALSE(fs::exists(m_dir / "layer/a"));
}

TEST(CChunk, ExtractingNeedsTheArchiveReader)
{
    TempDir dir;
    LogCapture capture;
    // The archive file does not exist, so opening it fails after the start line is logged, and the
    // finish line is never written.
    EXPECT_FALSE(CChunk::ExtractArchive(Text(dir / "a.chunk"), Text(dir.Path()), "hash", 10, nullptr, true));
    EXPECT_TRUE(capture.Has("Start Archive Extract:  " + (dir / "a.chunk").string()));
    EXPECT_TRUE(capture.Has("Error opening chunk archive for reading: " + (dir / "a.chunk").string()));
    EXPECT_FALSE(capture.HasSubstring("Finish Archive Extract"));
    // The short overload fails the same way.
    EXPECT_FALSE(CChunk::ExtractArchive(Text(dir / "a.chunk"), Text(dir.Path())));
    EXPECT_FALSE(CChunk::Create()->DeleteArchive()); // no archive file known
}

TEST_F(ChunkDir, LoadChunkDirTellsMissingFromUnreadableLists)
{
    std::vector<std::shared_ptr<CChunk>> vecChunks{CChunk::Create()};
    EXPECT_EQ(CChunk::LoadChunkDir(LayerDir(), vecChunks), CChunk::LOAD_CHUNKS_NO_FILE);
    // With no chunks.xml the result is LOAD_CHUNKS_NO_FILE, and the vector passed in keeps its one
    // entry.
    EXPECT_EQ(vecChunks.size(), 1u);

    m_dir.WriteFile("layer/chunks.xml", "<chunks><chunk hash=\"h\" size=\"4\"><file path=\"b.txt\" size=\"6\"/>"
                                        "</chunk></chunks>");
    vecChunks.clear();
    EXPECT_EQ(CChunk::LoadChunkDir(LayerDir(), vecChunks), CChunk::LOAD_CHUNKS_OK);
    ASSERT_EQ(vecChunks.size(), 1u);
    // A loaded chunk takes the folder it was loaded from.
    EXPECT_EQ(vecChunks[0]->GetChunkDir(), LayerDir());

    m_dir.WriteFile("layer/chunks.xml", "<chunks><bad/></chunks>");
    // XML that the chunk list reader cannot use is told apart from a missing file.
    EXPECT_EQ(CChunk::LoadChunkDir(LayerDir(), vecChunks), CChunk::LOAD_CHUNKS_PARSE_FAILED);
}

TEST_F(ChunkDir, CreateFromChunkDirHashesEveryFileAndWritesTheList)
{
    // Hashes every file found under the folder and writes chunks.xml, which LoadChunkDir then
    // reads back.
    const auto spChunk = CChunk::CreateFromChunkDir(LayerDir());
    ASSERT_TRUE(spChunk);
    EXPECT_EQ(spChunk->GetHash(), HASH_CHUNK);
    std::vector<std::shared_ptr<CChunk>> vecRead;
    ASSERT_EQ(CChunk::LoadChunkDir(LayerDir(), vecRead), CChunk::LOAD_CHUNKS_OK);
    ASSERT_EQ(vecRead.size(), 1u);
    EXPECT_EQ(vecRead[0]->GetHash(), HASH_CHUNK);
    // chunks.xml, written by the first call, is not counted among the chunk's files.
    EXPECT_EQ(vecRead[0]->GetFiles().size(), 2u);

    LogCapture capture;
    EXPECT_FALSE(CChunk::CreateFromChunkDir(LayerDir())); // a list is there already
    EXPECT_TRUE(capture.Has("!fs_exists(pathChunkFile) is false"));
    fs::create_directories(m_dir / "empty/sub");
    // A folder with only an empty subfolder has no files, so nothing is created.
    EXPECT_FALSE(CChunk::CreateFromChunkDir(Text(m_dir / "empty")));
    EXPECT_TRUE(capture.Has("!vecFiles.empty() is false"));
    // A file's path is refused because it is not a folder.
    EXPECT_FALSE(CChunk::CreateFromChunkDir(Text(m_dir / "layer/b.txt")));
    EXPECT_TRUE(capture.Has("fs_is_directory(pathChunkDir) is false"));
}
