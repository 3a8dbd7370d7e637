/*
 * Exercises CLayer through its factories and through a real layer folder built in a TempDir. A
 * layer's hash is computed over its chunk hashes in any order, and folder names are taken only
 * from well-formed 64-character lowercase hashes. Chunks are kept unique by hash. Saving writes
 * chunks.xml through a chunks-N.xml temporary and then renames a non-fixed folder after the hash.
 * Many checks read the log through LogCapture to see which precondition refused a call. Some tests
 * inject disk errors, crashes or a concurrent remover to check that the list is left old or new
 * and never partial.
 */
#include "quillmoor/model/CLayer.h"

#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CValidationReport.h"

#include "support/CrashAtEveryStep.h"
#include "support/LogCapture.h"
#include "support/RemoverAtFirstWrite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// The chunk of a/x.dat ("first file\n") and b.txt ("second"), and the layer of that one chunk.
const char* const HASH_CHUNK = "7ab046b07f58a311926332dec5d45791c5f303619bf00b0468bc5fc17f03fb99";
// ComputeHash of the one-element list holding HASH_CHUNK yields this value, as the first test
// checks. Its first 32 characters serve as the expected folder name throughout.
const char* const HASH_LAYER = "3e1ebfd8b5150631185b433598ad4dffcf2f724b61fa81382d623a1126d6efe7";

// Turns a filesystem path into the library's string type, so it can be compared with GetLayerDir
// and passed to CLayer factories.
CKRString Text(const fs::path& path)
{
    return fs_path_text(path);
}

// Builds a chunk from a hash and a size only, with no files, so a layer can hold it without any
// content on disk.
std::shared_ptr<CChunk> DescribedChunk(const char* szHash, std::uint64_t uSize)
{
    auto spChunk = CChunk::Create();
    spChunk->SetHash(szHash);
    spChunk->SetSize(uSize);
    return spChunk;
}

// Each test gets a fresh TempDir where product/work holds a/x.dat and b.txt. A renamed layer
// folder therefore lands beside work under product.
class LayerDir : public ::testing::Test
{
protected:
    LayerDir()
    {
        m_dir.WriteFile("product/work/a/x.dat", "first file\n");
        m_dir.WriteFile("product/work/b.txt", "second");
    }

    CKRString WorkDir() const { return Text(m_dir / "product/work"); }

    // A layer derived from its hash, in the folder "work", holding the two files as one chunk.
    std::shared_ptr<CLayer> WorkLayer() const
    {
        // Passing false makes the folder non-fixed (HasFixedDir is false), so a save may rename it
        // after the hash. AFixedFolderKeepsItsName passes true instead.
        auto spLayer = CLayer::Create(WorkDir(), false);
        spLayer->AddChunk(CChunk::Create(WorkDir(), {"a/x.dat", "b.txt"}));
        return spLayer;
    }

    TempDir m_dir;
};

} // namespace

// Both orders must give the same hash, so ComputeHash cannot depend on the order of its input.
TEST(CLayer, HashIsOverSortedChunkHashes)
{
    std::vector<CKRString> vecForward{"aaaa", "bbbb"};
    std::vector<CKRString> vecBackward{"bbbb", "aaaa"};
    CKRString strForward, strBackward;
    ASSERT_TRUE(CLayer::ComputeHash(vecForward, strForward));
    ASSERT_TRUE(CLayer::ComputeHash(vecBackward, strBackward));
    EXPECT_EQ(strForward, "e5c1edb50ff8b4fcc3ead3a845ffbe1ad51c9dae5d44335a5c333b57ac8df062");
    EXPECT_EQ(strBackward, strForward);
    std::vector<CKRString> vecOne{HASH_CHUNK};
    ASSERT_TRUE(CLayer::ComputeHash(vecOne, strForward));
    EXPECT_EQ(strForward, HASH_LAYER);
}

TEST(CLayer, FolderNamesComeOnlyFromRealHashes)
{
    CKRString strDirName;
    // A valid hash yields its first 32 characters as the folder name.
    ASSERT_TRUE(CLayer::GetDirName(HASH_LAYER, strDirName));
    EXPECT_EQ(strDirName, "3e1ebfd8b5150631185b433598ad4dff");

    LogCapture capture;
    const std::string strUpper = "3E1EBFD8B5150631185B433598AD4DFFCF2F724B61FA81382D623A1126D6EFE7";
    // The refused inputs are one that is too short (20 characters), a relative path, an uppercase
    // hash, and one of the right length (32 + 12 + 20 = 64) that carries path separators. All of
    // them fail the lowercase-hex check.
    for (const std::string& strHash : {std::string("0123456789abcdef0123"), std::string("../../../../etc"), strUpper,
                                       std::string(HASH_LAYER).substr(0, 32) + "/../../../x/" +
                                           std::string(HASH_LAYER).substr(0, 20)})
    {
        // The sentinel shows that a refused hash leaves the output argument untouched.
        strDirName = "unchanged";
        EXPECT_FALSE(CLayer::GetDirName(CKRString(strHash), strDirName)) << strHash;
        EXPECT_EQ(strDirName, "unchanged");
        EXPECT_TRUE(capture.Has("Refused layer hash '" + strHash + "': not 64 lowercase hexadecimal characters"));
        // CreateFromHash refuses the same inputs; the log checked below shows that it goes through
        // GetDirName.
        EXPECT_FALSE(CLayer::CreateFromHash("/content", CKRString(strHash), 5));
    }
    EXPECT_TRUE(capture.Has("Call CLayer::GetDirName(rStrHash, strDirName) failed"));

    // A size above 2^32 checks that GetSize keeps the full 64-bit value.
    const auto spLayer = CLayer::CreateFromHash("/content/layers", HASH_LAYER, 5368709120ULL);
    ASSERT_TRUE(spLayer);
    EXPECT_EQ(spLayer->GetLayerDir(), "/content/layers/3e1ebfd8b5150631185b433598ad4dff");
    EXPECT_EQ(spLayer->GetSize(), 5368709120ULL);
    // A layer made from a hash is not fixed, so a later save may rename its folder.
    EXPECT_FALSE(spLayer->HasFixedDir());
}

TEST(CLayer, ChunksAreUniqueByHash)
{
    LogCapture capture;
    auto spLayer = CLayer::Create();
    EXPECT_TRUE(spLayer->AddChunk(DescribedChunk("h1", 1)));
    EXPECT_TRUE(spLayer->AddChunk(DescribedChunk("h2", 2)));
    EXPECT_TRUE(spLayer->AddChunk(DescribedChunk("h3", 3)));
    // A duplicate hash is refused even with a different size, and the first chunk stays.
    EXPECT_FALSE(spLayer->AddChunk(DescribedChunk("h2", 9)));
    EXPECT_TRUE(capture.Has("it == m_mapChunks.end() is false"));
    EXPECT_FALSE(spLayer->AddChunk(nullptr));

    // Removing an unknown hash fails, and the count stays at three.
    EXPECT_FALSE(spLayer->RemoveChunk(CKRString("h9")));
    EXPECT_TRUE(capture.Has("map_it != m_mapChunks.end() is false"));
    EXPECT_EQ(spLayer->GetChunks().size(), 3u);
    EXPECT_TRUE(spLayer->RemoveChunk(CKRString("h2")));
    ASSERT_EQ(spLayer->GetChunks().size(), 2u);
    // Removing h2 from [h1, h2, h3] keeps the order of the rest, so index 1 now holds h3.
    EXPECT_EQ(spLayer->GetChunks()[1]->GetHash(), "h3");
    EXPECT_FALSE(spLayer->GetChunkByHash("h2"));
    EXPECT_TRUE(spLayer->AddChunk(DescribedChunk("h2", 9))); // the hash is free again
    EXPECT_TRUE(spLayer->RemoveAllChunks());
    EXPECT_TRUE(spLayer->GetChunks().empty());
}

TEST_F(LayerDir, UpdateSumsChunkSizesAndHashesTheLayer)
{
    auto spLayer = WorkLayer();
    spLayer->AddChunk(DescribedChunk("ffff", 4294967296ULL)); // described chunks are not read again
    spLayer->AddChunk(DescribedChunk("eeee", 4294967296ULL));
    // The total is 4294967296 + 4294967296 = 8589934592, which only fits in 64 bits. The chunk
    // made from the two files adds nothing to this total.
    ASSERT_TRUE(spLayer->UpdateHashesAndSizes());
    EXPECT_EQ(spLayer->GetSize(), 8589934592ULL);
    // This list is not sorted; ComputeHash sorts it, so it still matches the hash the layer
    // computes.
    std::vector<CKRString> vecHashes{"eeee", HASH_CHUNK, "ffff"};
    CKRString strExpected;
    CLayer::ComputeHash(vecHashes, strExpected);
    EXPECT_EQ(spLayer->GetHash(), strExpected);
    // The update keeps the hash lookup and the chunk vector pointing at the same object.
    EXPECT_EQ(spLayer->GetChunkByHash(HASH_CHUNK), spLayer->GetChunks()[0]);

    LogCapture capture;
    // A layer created with a preset hash and no chunks refuses to update, and its hash stays
    // "keep".
    auto spEmpty = CLayer::Create(WorkDir(), CKRString("keep"));
    EXPECT_FALSE(spEmpty->UpdateHashesAndSizes());
    EXPECT_TRUE(capture.Has("!m_vecChunks.empty() is false"));
    EXPECT_EQ(spEmpty->GetHash(), "keep");
}

TEST_F(LayerDir, SavingReplacesTheListAndRenamesTheFolderAfterTheHash)
{
    m_dir.WriteFile("product/work/chunks.xml", "old list");
    // A stale folder under the target name gives way.
    m_dir.WriteFile("product/3e1ebfd8b5150631185b433598ad4dff/stale.txt", "stale");
    auto spLayer = WorkLayer();
    LogCapture capture;
    // One call computes the hash, replaces the "old list" in chunks.xml, and renames product/work
    // to product/ followed by the first 32 characters of the hash.
    ASSERT_TRUE(spLayer->UpdateHashAndSaveLayerDir()) << capture.Dump();
    EXPECT_EQ(spLayer->GetHash(), HASH_LAYER);
    const fs::path pathNew = m_dir / "product/3e1ebfd8b5150631185b433598ad4dff";
    EXPECT_EQ(spLayer->GetLayerDir(), Text(pathNew));
    EXPECT_FALSE(fs::exists(m_dir / "product/work"));
    // The stale folder under the target name is replaced, not merged, so its file is gone.
    EXPECT_FALSE(fs::exists(pathNew / "stale.txt"));
    EXPECT_TRUE(capture.Has("Saved " + (m_dir / "product/work/chunks.xml").string()));
    EXPECT_TRUE(capture.Has("Renaming layer dir '" + (m_dir / "product/work").string() + "' to '" + pathNew.string() + "'"));

    // The list is the new one and no temporary file is left.
    std::size_t nEntries = 0;
    // Any leftover chunks-* temporary adds 100, so the count of 3 holds only when exactly a, b.txt
    // and chunks.xml are present.
    for (const auto& entry : fs::directory_iterator(pathNew))
        nEntries += entry.path().filename().string().rfind("chunks-", 0) == 0 ? 100 : 1;
    EXPECT_EQ(nEntries, 3u); // a, b.txt, chunks.xml
    // Loading the saved list from the renamed folder yields the single chunk with its hash.
    auto spLoaded = CLayer::Create(Text(pathNew), false);
    ASSERT_TRUE(spLoaded->LoadLayerDir());
    ASSERT_EQ(spLoaded->GetChunks().size(), 1u);
    EXPECT_EQ(spLoaded->GetChunks()[0]->GetHash(), HASH_CHUNK);

    // Saved again, it is already in place.
    capture.Clear();
    // The folder already carries the hash name, so the second save logs that and does not rename.
    ASSERT_TRUE(spLayer->SaveLayerDir());
    EXPECT_TRUE(capture.Has("Layer dir has correct hash '3e1ebfd8b5150631185b433598ad4dff'"));
}

TEST_F(LayerDir, AFixedFolderKeepsItsName)
{
    auto spLayer = CLayer::Create(WorkDir(), true);
    spLayer->AddChunk(CChunk::Create(WorkDir(), {"a/x.dat", "b.txt"}));
    ASSERT_TRUE(spLayer->UpdateHashAndSaveLayerDir());
    EXPECT_EQ(spLayer->GetLayerDir(), WorkDir());
    // A fixed folder still gets its list written in place.
    EXPECT_TRUE(fs::exists(m_dir / "product/work/chunks.xml"));
}

TEST_F(LayerDir, AFailedReplaceKeepsTheOldList)
{
    // A folder in place of the list cannot be replaced by a file.
    fs::create_directories(m_dir / "product/work/chunks.xml/inside");
    auto spLayer = WorkLayer();
    LogCapture capture;
    // A directory sitting at chunks.xml makes the atomic replace fail. The save returns false, and
    // the directory survives untouched.
    EXPECT_FALSE(spLayer->UpdateHashAndSaveLayerDir());
    EXPECT_TRUE(capture.Has("Call ReplaceFileAtomically(pathTempFile, pathChunksFile) failed"));
    EXPECT_TRUE(fs::is_directory(m_dir / "product/work/chunks.xml/inside"));
    EXPECT_EQ(spLayer->GetLayerDir(), WorkDir()); // not renamed either
}

TEST_F(LayerDir, LoadLayerDirReadsTheListOnce)
{
    auto spLayer = CLayer::Create(WorkDir(), false);
    EXPECT_TRUE(spLayer->LoadLayerDir()); // no list: no chunks
    EXPECT_TRUE(spLayer->GetChunks().empty());

    // The second element is unknown. The load fails and keeps no chunks, not even the valid first
    // one.
    m_dir.WriteFile("product/work/chunks.xml", "<chunks><chunk hash=\"h\" size=\"1\"/><junk/></chunks>");
    LogCapture capture;
    EXPECT_FALSE(spLayer->LoadLayerDir());
    EXPECT_TRUE(capture.Has("Result: 2"));
    EXPECT_TRUE(spLayer->GetChunks().empty());
    // With true, the same file loads without failure.
    EXPECT_TRUE(spLayer->LoadLayerDir(true));

    m_dir.WriteFile("product/work/chunks.xml",
                    "<chunks><chunk hash=\"h\" size=\"1\"/><chunk hash=\"h\" size=\"2\"/></chunks>");
    // Two entries with the same hash fail the uniqueness check during load.
    EXPECT_FALSE(spLayer->LoadLayerDir());
    EXPECT_TRUE(capture.Has("map_it == m_mapChunks.end() is false"));
    EXPECT_FALSE(spLayer->LoadLayerDir()); // chunks are already there
    // The failed duplicate load left chunks behind, so a further load is refused by its empty-list
    // precondition.
    EXPECT_TRUE(capture.Has("m_vecChunks.empty() is false"));
}

TEST_F(LayerDir, ValidationNamesBadChunksAndAStaleHash)
{
    auto spLayer = WorkLayer();
    ASSERT_TRUE(spLayer->UpdateHashesAndSizes());
    CValidationReport clean;
    // ValidateHashes returns true when it ran; whether the layer is valid is read from the report.
    ASSERT_TRUE(spLayer->ValidateHashes(clean));
    EXPECT_TRUE(clean.IsValid());

    // A layer whose preset hash is wrong but whose chunk is intact gets exactly one line, naming
    // both hashes.
    auto spStale = CLayer::Create(WorkDir(), CKRString("stale"));
    spStale->AddChunk(spLayer->GetChunks()[0]);
    CValidationReport stale;
    ASSERT_TRUE(spStale->ValidateHashes(stale));
    EXPECT_EQ(stale.GetLines(), std::vector<CKRString>{CKRString("Layer 'stale' does not validate. Hashes don't match. "
                                                                 "stale != ") + HASH_LAYER});

    // Deleting b.txt breaks the chunk, which gives three lines: the file, the invalid chunks, and
    // a hash mismatch. Only the prefix of the mismatch line is checked, because the newly computed
    // hash is not fixed.
    fs::remove(m_dir / "product/work/b.txt");
    CValidationReport broken;
    ASSERT_TRUE(spLayer->ValidateHashes(broken));
    ASSERT_EQ(broken.GetLines().size(), 3u);
    EXPECT_EQ(broken.GetLines()[0], "File is invalid: b.txt");
    EXPECT_EQ(broken.GetLines()[1], CKRString("Layer '") + HASH_LAYER + "' does not validate. Some chunks invalid.");
    const std::string strMismatch = std::string("Layer '") + HASH_LAYER + "' does not validate. Hashes don't match. " +
                                    HASH_LAYER + " != ";
    EXPECT_EQ(broken.GetLines()[2].ToStdString().rfind(strMismatch, 0), 0u) << broken.GetLines()[2];
}

TEST_F(LayerDir, UninstallChunkDeletesItsFilesInTheLayerFolder)
{
    // The chunk names only a/x.dat and has no chunk folder; uninstalling gives it the layer folder
    // as its chunk folder.
    auto spLayer = CLayer::Create(WorkDir(), false);
    auto spChunk = CChunk::Create();
    spChunk->AddFile("a/x.dat");
    spChunk->SetHash("h");
    spLayer->AddChunk(spChunk);
    EXPECT_TRUE(spLayer->UninstallChunk(CKRString("h")));
    EXPECT_TRUE(spLayer->GetChunks().empty());
    EXPECT_EQ(spChunk->GetChunkDir(), WorkDir());
    // The file and its now-empty folder a are removed, while b.txt, which the chunk does not name,
    // stays.
    EXPECT_FALSE(fs::exists(m_dir / "product/work/a"));
    EXPECT_TRUE(fs::exists(m_dir / "product/work/b.txt"));
    LogCapture capture;
    // The chunk is gone from the layer, so a second uninstall finds nothing under that hash.
    EXPECT_FALSE(spLayer->UninstallChunk(CKRString("h")));
    EXPECT_TRUE(capture.Has("spChunk is NULL"));
}

TEST_F(LayerDir, ASingleChunkFolderBecomesAFixedLayer)
{
    LogCapture capture;
    // Every file under the folder goes into one chunk of a fixed layer, and chunks.xml is written.
    // The hash equals HASH_LAYER because the files are the same two.
    const auto spLayer = CLayer::CreateFromSingleChunkDir(WorkDir());
    ASSERT_TRUE(spLayer) << capture.Dump();
    EXPECT_TRUE(spLayer->HasFixedDir());
    EXPECT_EQ(spLayer->GetLayerDir(), WorkDir());
    EXPECT_EQ(spLayer->GetHash(), HASH_LAYER);
    EXPECT_EQ(spLayer->GetSize(), 0u);
    EXPECT_TRUE(fs::exists(m_dir / "product/work/chunks.xml"));
    EXPECT_TRUE(capture.Has("pathCurRelative a/x.dat"));

    // A folder holding only subfolders has no files to make a chunk from, and a missing folder
    // fails its existence check.
    fs::create_directories(m_dir / "empty/sub");
    EXPECT_FALSE(CLayer::CreateFromSingleChunkDir(Text(m_dir / "empty")));
    EXPECT_TRUE(capture.Has("Directory had no files to create chunk from: " + (m_dir / "empty").string()));
    EXPECT_FALSE(CLayer::CreateFromSingleChunkDir(Text(m_dir / "missing")));
    EXPECT_TRUE(capture.Has("fs_exists(pathFullDir) is false"));
}

TEST_F(LayerDir, AFailedOrCrashedSaveLeavesTheOldListOrTheNewOneWhole)
{
    const fs::path pathList = m_dir / "product/work/chunks.xml";
    auto spLayer = CLayer::Create(WorkDir(), true);
    spLayer->AddChunk(CChunk::Create(WorkDir(), {"a/x.dat", "b.txt"}));
    // This first save produces strNew, the list a completed save must leave.
    ASSERT_TRUE(spLayer->UpdateHashAndSaveLayerDir());
    const std::string strNew = TempDir::ReadFile(pathList);
    const auto Temporaries = [&] {
        int nCount = 0;
        for (const auto& entry : fs::directory_iterator(m_dir / "product/work"))
            nCount += entry.path().filename().string().starts_with("chunks-") ? 1 : 0;
        return nCount;
    };

    // The first sync, and then the first rename, fails with EIO. Each time the old list must
    // survive and no temporary may remain.
    for (const FaultyDisk::Kind eKind : {FaultyDisk::SYNC, FaultyDisk::RENAME})
    {
        m_dir.WriteFile("product/work/chunks.xml", "old list");
        FaultyDisk disk;
        disk.FailNth(eKind, 1, EIO);
        EXPECT_FALSE(spLayer->UpdateHashAndSaveLayerDir());
        EXPECT_EQ(TempDir::ReadFile(pathList), "old list");
        EXPECT_EQ(Temporaries(), 0);
    }
    // The three lambdas reset the list, run the save, and check what is left. The check accepts
    // the new list after a crash even when the save did not report success.
    const int nRuns = CrashAtEveryStep(
        [&] { m_dir.WriteFile("product/work/chunks.xml", "old list"); },
        [&] { return spLayer->UpdateHashAndSaveLayerDir(); },
        [&](bool bSaved, bool bCrashed) {
            const std::string strLeft = TempDir::ReadFile(pathList);
            EXPECT_TRUE(strLeft == (bSaved ? strNew : "old list") || (bCrashed && strLeft == strNew)) << strLeft;
            EXPECT_EQ(Temporaries(), 0);
        });
    // The helper's run count must exceed 4.
    EXPECT_GT(nRuns, 4);
}

TEST_F(LayerDir, SavingRemovesTheListsACrashLeftBehind)
{
    // Names of the form chunks-<integer>.xml, including a negative number, count as crash
    // leftovers. chunks-x.xml does not match and must survive.
    m_dir.WriteFile("product/work/chunks-77.xml", "stale");
    m_dir.WriteFile("product/work/chunks--3.xml", "stale");
    m_dir.WriteFile("product/work/chunks-x.xml", "not ours");
    auto spLayer = CLayer::Create(WorkDir(), true);
    spLayer->AddChunk(CChunk::Create(WorkDir(), {"a/x.dat", "b.txt"}));
    ASSERT_TRUE(spLayer->UpdateHashAndSaveLayerDir());
    EXPECT_FALSE(fs::exists(m_dir / "product/work/chunks-77.xml"));
    EXPECT_FALSE(fs::exists(m_dir / "product/work/chunks--3.xml"));
    EXPECT_TRUE(fs::exists(m_dir / "product/work/chunks-x.xml"));
}

// Another caller removing leftovers while the list is being written takes only those.
TEST_F(LayerDir, RemovingLeftoversMidSaveKeepsTheListInProgress)
{
    m_dir.WriteFile("product/work/chunks-77.xml", "stale");
    auto spLayer = CLayer::Create(WorkDir(), true);
    spLayer->AddChunk(CChunk::Create(WorkDir(), {"a/x.dat", "b.txt"}));
    {
        // The helper lives only in this block, so the directory listing after it runs without
        // interference.
        RemoverAtFirstWrite disk(m_dir / "product/work", "chunks-%lld.xml");
        LogCapture capture;
        ASSERT_TRUE(spLayer->UpdateHashAndSaveLayerDir()) << capture.Dump();
        EXPECT_TRUE(capture.Has("Removed stale temporary file '" + (m_dir / "product/work/chunks-77.xml").string() + "'"));
    }
    std::set<std::string> setNames;
    for (const auto& entry : fs::directory_iterator(m_dir / "product/work"))
        setNames.insert(entry.path().filename().string());
    // Only the two content entries and the final list remain: no stale file and no temporary.
    EXPECT_EQ(setNames, (std::set<std::string> {"a", "b.txt", "chunks.xml"}));
    auto spLoaded = CLayer::Create(WorkDir(), true);
    ASSERT_TRUE(spLoaded->LoadLayerDir());
    EXPECT_EQ(spLoaded->GetChunks().size(), 1u);
}
