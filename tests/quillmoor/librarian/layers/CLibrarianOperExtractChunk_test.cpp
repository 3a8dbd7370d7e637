/*
 * Tests the chunk-extraction operation by calling Perform directly on the test's thread, with a
 * temporary folder holding the layer folder and an archives folder. The fixture generates a chunk,
 * moves one of its files into nested folders, and then finishes it, so the archive carries that
 * nested path. Each test writes archive bytes, describes the expected chunk by hash, size and
 * optionally its files, and runs one operation. Run copies out the Perform result, status and
 * chunk before releasing the operation. The tests check the extracted files and the counted
 * progress, and whether a failing archive is deleted.
 */
#include "quillmoor/librarian/layers/CLibrarianOperExtractChunk.h"

#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/model/CChunk.h"
#include "support/FaultyDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layer folder and the folder holding the archive, side by side in one temporary folder.
class ExtractChunk : public ::testing::Test
{
protected:
    // Holds what one operation reported, taken before the operation is released so nothing is read
    // from it afterwards.
    struct Result
    {
        // What Perform returned.
        bool bPerformed = false;
        OperStatus eStatus = OPER_STATUS_PENDING;
        // The chunk the operation hands out; the failure tests expect it to be null.
        std::shared_ptr<CChunk> spChunk;
    };

    ExtractChunk() : m_made(ContentMaker::GenerateChunk(7, 3, 3000))
    {
        // Changed before FinishChunk, so the archive the tests use holds a file under sub/dir,
        // which extraction must create inside the layer folder.
        m_made.vecFiles[1].strPath = "sub/dir/" + m_made.vecFiles[1].strPath;
        ContentMaker::FinishChunk(m_made);
    }

    // Every call writes to the same archives/chunk path, so each case replaces the previous
    // archive.
    fs::path WriteArchive(const std::string& strBytes) const { return m_dir.WriteFile("archives/chunk", strBytes); }

    // The chunk as the warehouse describes it: a hash and a size, and with bListed its files.
    std::shared_ptr<CChunk> Described(const std::string& strHash, std::uint64_t uSize, bool bListed = false) const
    {
        std::shared_ptr<CChunk> spChunk = CChunk::Create();
        // The second test passes an empty hash and a size of 0 here, so these setters must still
        // report success for those values.
        EXPECT_TRUE(spChunk->SetHash(CKRString(strHash)));
        EXPECT_TRUE(spChunk->SetSize(uSize));
        // With bListed false the loop runs over an empty temporary vector and the chunk lists no
        // files.
        for (const MadeFile& rFile : bListed ? m_made.vecFiles : std::vector<MadeFile>())
            EXPECT_TRUE(spChunk->AddFile(CKRString(rFile.strPath), CKRString(rFile.strHash), rFile.strContent.size()));
        return spChunk;
    }

    // One Perform on the test's thread, as the queue's worker would call it.
    Result Run(const fs::path& pathArchive, const CChunk& rExpected, bool bDownloaded)
    {
        // Created with new and ended with Release, as the queue does; the layer folder is not
        // created beforehand, so extraction has to make it.
        auto* pOperation = new CLibrarianOperExtractChunk(&m_progress, CKRString(pathArchive.native()),
                                                          CKRString(LayerDir().native()), rExpected, bDownloaded);
        // Elements of a braced list are evaluated left to right, so Perform runs before the status
        // and the chunk are read.
        Result result {pOperation->Perform(), pOperation->GetStatus(), pOperation->GetChunk()};
        pOperation->Release();
        return result;
    }
    Result Run(const fs::path& pathArchive, const std::string& strHash, std::uint64_t uSize, bool bDownloaded)
    {
        // The temporary chunk from Described lives until the end of this full expression, so the
        // reference Run receives stays valid for the whole run.
        return Run(pathArchive, *Described(strHash, uSize), bDownloaded);
    }

    fs::path LayerDir() const { return m_dir / "layer"; }

    // Every entry of the temporary folder outside the archives folder.
    std::vector<std::string> EntriesBesideArchives() const
    {
        std::vector<std::string> vecEntries;
        // Walks the whole temporary folder, so anything an archive wrote outside the layer folder
        // shows up here.
        for (const auto& rEntry : fs::recursive_directory_iterator(m_dir.Path()))
            if (rEntry.path().parent_path() != m_dir / "archives" && rEntry.path() != m_dir / "archives")
                vecEntries.push_back(rEntry.path().lexically_relative(m_dir.Path()).native());
        return vecEntries;
    }

    TempDir m_dir;
    MadeChunk m_made;
    // Shared by every Run in a test, so its byte counts add up across cases.
    CChangeProgress m_progress;
};

TEST_F(ExtractChunk, GivesTheCheckedChunkWithTheHashesOfTheFilesWritten)
{
    const fs::path pathArchive = WriteArchive(m_made.strArchive);
    const Result result = Run(pathArchive, m_made.strHash, m_made.uSize, true);
    ASSERT_TRUE(result.bPerformed);
    EXPECT_EQ(result.eStatus, OPER_STATUS_FINISHED);
    ASSERT_TRUE(result.spChunk);
    EXPECT_EQ(result.spChunk->GetHash().ToStdString(), m_made.strHash);
    EXPECT_EQ(result.spChunk->GetSize(), m_made.uSize);
    // The result points at the layer folder passed to the constructor.
    EXPECT_EQ(result.spChunk->GetChunkDir().ToStdString(), LayerDir().native());
    ASSERT_EQ(result.spChunk->GetFiles().size(), m_made.vecFiles.size());
    for (const MadeFile& rMade : m_made.vecFiles)
    {
        const auto& vecFiles = result.spChunk->GetFiles();
        // Files are matched by path, so the order of GetFiles does not matter.
        const auto itFile = std::find_if(vecFiles.begin(), vecFiles.end(),
                                         [&](const CChunk::CFile& rFile) { return rFile.m_strPath.ToStdString() == rMade.strPath; });
        ASSERT_NE(itFile, vecFiles.end()) << rMade.strPath;
        EXPECT_EQ(itFile->m_strHash.ToStdString(), rMade.strHash);
        EXPECT_EQ(itFile->m_uSize, rMade.strContent.size());
        EXPECT_EQ(TempDir::ReadFile(LayerDir() / rMade.strPath), rMade.strContent);
    }
    // For one good run the installed count equals the chunk size, so each written byte is counted
    // once.
    EXPECT_EQ(m_progress.m_uBytesInstalled.load(), m_made.uSize);
    // A good archive stays until its install is done with the archives folder.
    EXPECT_TRUE(fs::exists(pathArchive));
}

// The warehouse may describe a chunk without a hash or with size 0; the chunk still leaves with
// the values of the files written.
TEST_F(ExtractChunk, ChunkDescribedWithoutHashOrSizeTakesTheValuesOfTheFilesWritten)
{
    struct Case
    {
        bool bHash;
        bool bSize;
    };
    // The three cases leave out the hash, the size, or both; the size omitted is passed as 0.
    for (const Case& rCase : {Case {false, true}, Case {true, false}, Case {false, false}})
    {
        // Each bool becomes 0 or 1, so the trace reads, for example, "01" for no hash but a size.
        SCOPED_TRACE(std::to_string(rCase.bHash) + std::to_string(rCase.bSize));
        // Every case extracts into a fresh layer folder.
        fs::remove_all(LayerDir());
        const Result result = Run(WriteArchive(m_made.strArchive), rCase.bHash ? m_made.strHash : "",
                                  rCase.bSize ? m_made.uSize : 0, true);
        ASSERT_TRUE(result.bPerformed);
        ASSERT_TRUE(result.spChunk);
        // Even without a described hash or size, both come out equal to those of the generated
        // chunk.
        EXPECT_EQ(result.spChunk->GetHash().ToStdString(), m_made.strHash);
        EXPECT_EQ(result.spChunk->GetSize(), m_made.uSize);
    }
}

// Whatever is wrong with an archive, the operation fails without a chunk, nothing lands outside
// the layer folder, and the archive is deleted only when the librarian downloaded it.
TEST_F(ExtractChunk, FailedArchiveIsDeletedOnlyWhenDownloaded)
{
    // A valid archive of different content, so it fails only because it does not match the
    // expected hash and size.
    MadeChunk other = ContentMaker::GenerateChunk(8, 2, 100);
    ContentMaker::FinishChunk(other);
    // The second record's path climbs out of the layer folder.
    const std::string strUnsafe = ContentMaker::MakeArchive({{"fine", "x", ""}, {"../escaped", "y", ""}});
    struct Case
    {
        const char* szName;
        std::string strArchive;
        bool bLayerLeftEmpty; // a cut archive keeps the files it wrote whole
    };
    const std::vector<Case> vecCases {
        {"empty", "", true},
        {"cut", m_made.strArchive.substr(0, m_made.strArchive.size() / 2), false},
        {"unsafe path", strUnsafe, true},
        {"other content", other.strArchive, true},
    };
    for (const Case& rCase : vecCases)
    {
        // Each broken archive runs once as downloaded and once as local; only the downloaded copy
        // may be deleted.
        for (const bool bDownloaded : {true, false})
        {
            SCOPED_TRACE(std::string(rCase.szName) + (bDownloaded ? " downloaded" : " local"));
            fs::remove_all(LayerDir());
            const fs::path pathArchive = WriteArchive(rCase.strArchive);
            LogCapture objLog;
            const Result result = Run(pathArchive, m_made.strHash, m_made.uSize, bDownloaded);
            EXPECT_FALSE(result.bPerformed);
            // A failed Perform called directly leaves the status pending; the thread test shows
            // the queue turning the failure into the failed status.
            EXPECT_EQ(result.eStatus, OPER_STATUS_PENDING);
            EXPECT_FALSE(result.spChunk);
            // The archive remains exactly when it was not downloaded.
            EXPECT_EQ(fs::exists(pathArchive), !bDownloaded);
            // The deletion must succeed, not merely be attempted.
            EXPECT_FALSE(objLog.HasSubstring("Failed to delete chunk archive file")) << objLog.Dump();
            for (const std::string& strEntry : EntriesBesideArchives())
            {
                // Every entry must start with "layer", so a path such as "../escaped" cannot have
                // landed beside the layer folder.
                EXPECT_EQ(strEntry.rfind("layer", 0), 0u) << strEntry;
                if (rCase.bLayerLeftEmpty)
                {
                    // Outside the cut case only folders may remain, so no file was written.
                    EXPECT_TRUE(fs::is_directory(m_dir / strEntry)) << strEntry;
                }
            }
        }
    }
}

// The warehouse lists the chunk's files: a record of any other path ends the archive there, and the
// downloaded archive goes so that the next install fetches it anew.
TEST_F(ExtractChunk, ARecordTheListedChunkLacksFailsTheArchiveThere)
{
    std::vector<MadeFile> vecRecords = m_made.vecFiles;
    // The stray record comes second, so exactly one listed file is extracted before the refusal.
    vecRecords.insert(vecRecords.begin() + 1, {"stray.bin", "not listed", ""});
    const fs::path pathArchive = WriteArchive(ContentMaker::MakeArchive(vecRecords));
    LogCapture objLog;
    const Result result = Run(pathArchive, *Described(m_made.strHash, m_made.uSize, true), true);
    EXPECT_FALSE(result.bPerformed);
    EXPECT_FALSE(result.spChunk);
    EXPECT_TRUE(objLog.Has("Refused path 'stray.bin' in chunk archive " + pathArchive.native() +
                           ": the expected chunk does not list it"))
        << objLog.Dump();
    // Only the first file's size was counted before extraction stopped at the stray record.
    EXPECT_EQ(m_progress.m_uBytesInstalled.load(), m_made.vecFiles[0].strContent.size());
    EXPECT_FALSE(fs::exists(pathArchive));
    // The layer folder stays, but nothing is left in it, not even the first file that was written.
    EXPECT_EQ(EntriesBesideArchives(), std::vector<std::string> {"layer"});
}

TEST_F(ExtractChunk, ArchiveThatCannotBeDeletedIsLogged)
{
    // An empty archive always fails, which makes the operation try to delete it.
    const fs::path pathArchive = WriteArchive("");
    LogCapture objLog;
    {
        FaultyDisk objDisk;
        // The first remove call fails with EBUSY; the fault lasts only for this block.
        objDisk.FailNth(FaultyDisk::REMOVE, 1, EBUSY);
        EXPECT_FALSE(Run(pathArchive, m_made.strHash, m_made.uSize, true).bPerformed);
    }
    EXPECT_TRUE(fs::exists(pathArchive));
    EXPECT_TRUE(objLog.Has("Call fs_remove(pathChunkArchive) failed")) << objLog.Dump();
    const CapturedLogLine* pLine = objLog.Find("Failed to delete chunk archive file after failed extracting: " +
                                               pathArchive.native());
    ASSERT_NE(pLine, nullptr) << objLog.Dump();
    // The deletion failure is logged at level 4, with the archive path in the message.
    EXPECT_EQ(pLine->nLevel, 4);
}

} // namespace
