/*
 * Drives CProduct::WriteProductFile against failing and crashing disk steps and checks that
 * product.xml is left either as the old text or as the whole new one, with no product-* temporary
 * behind. SetUp does one real write to learn the text a write produces, m_strNew, and then puts
 * PRODUCT_XML back. So every test starts from the old file, with the product loaded and holding
 * its write lock.
 */
#include "quillmoor/model/CProduct.h"

#include "support/CrashAtEveryStep.h"
#include "support/LogCapture.h"
#include "support/RemoverAtFirstWrite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string PRODUCT_XML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<product name=\"Alpha\">\n"
                                " <release version=\"1.0\">\n"
                                "  <layer name=\"base\" hash=\"" + std::string(64, 'a') + "\" size=\"5\"/>\n"
                                "  <playable owner=\"me\" type=\"standard\" name=\"Main\" version=\"1\">\n"
                                "   <layer name=\"base\"/>\n"
                                "  </playable>\n"
                                " </release>\n"
                                "</product>\n";

// A loaded product holding its write lock, and what writing it puts in product.xml.
class CProductWrite : public testing::Test
{
protected:
    void SetUp() override
    {
        RestoreOldFile();
        m_spProduct = CProduct::CreateFromFile(CKRString(m_pathFile.string()));
        ASSERT_EQ(m_spProduct->LockAndLoadProduct(0), LOCK_ATTEMPT_LOCKED);
        ASSERT_TRUE(m_spProduct->WriteProductFile());
        m_strNew = TempDir::ReadFile(m_pathFile);
        ASSERT_NE(m_strNew, PRODUCT_XML);
        RestoreOldFile();
    }
    // Rewrites the old text; it also serves as the reset step between crash runs.
    void RestoreOldFile() { m_dir.WriteFile("Alpha/product.xml", PRODUCT_XML); }
    int Temporaries() const
    {
        int nCount = 0;
        for (const auto& entry : fs::directory_iterator(m_dir / "Alpha"))
            nCount += entry.path().filename().string().starts_with("product-") ? 1 : 0;
        return nCount;
    }

    TempDir m_dir;
    const fs::path m_pathFile = m_dir / "Alpha/product.xml";
    std::shared_ptr<CProduct> m_spProduct;
    std::string m_strNew;
};

} // namespace

TEST_F(CProductWrite, AFailedSyncOrRenameKeepsTheOldFileAndLeavesNoTemporary)
{
    for (const FaultyDisk::Kind eKind : {FaultyDisk::SYNC, FaultyDisk::RENAME})
    {
        LogCapture capture;
        FaultyDisk disk;
        // Fails the first sync in one pass and the first rename in the next, each with EIO.
        disk.FailNth(eKind, 1, EIO);
        EXPECT_FALSE(m_spProduct->WriteProductFile());
        EXPECT_TRUE(capture.HasSubstring("Failed to rename from " + (m_dir / "Alpha/product-").string()));
        EXPECT_EQ(TempDir::ReadFile(m_pathFile), PRODUCT_XML);
        EXPECT_EQ(Temporaries(), 0);
    }
}

TEST_F(CProductWrite, ACrashAtAnyStepLeavesTheOldFileOrTheNewOneWhole)
{
    const int nRuns = CrashAtEveryStep(
        [&] { RestoreOldFile(); }, [&] { return m_spProduct->WriteProductFile(); },
        [&](bool bWritten, bool bCrashed) {
            const std::string strLeft = TempDir::ReadFile(m_pathFile);
            // A run that reported success must leave the new text. One that did not leaves the old
            // text, unless it crashed after the rename, in which case the new text must be whole.
            EXPECT_TRUE(strLeft == (bWritten ? m_strNew : PRODUCT_XML) || (bCrashed && strLeft == m_strNew));
            EXPECT_EQ(Temporaries(), 0);
        });
    // More than four runs means a crash was tried at several steps of the write.
    EXPECT_GT(nRuns, 4);
}

TEST_F(CProductWrite, TheWriterRemovesTheTemporariesACrashLeftBehind)
{
    // Leftovers named product-<number>.xml, including a negative number, are removed by the next
    // write; product-notes.xml does not fit that pattern and stays.
    for (const char* szName : {"Alpha/product-8172.xml", "Alpha/product--55.xml", "Alpha/product-notes.xml"})
        m_dir.WriteFile(szName, "left");
    ASSERT_TRUE(m_spProduct->WriteProductFile());
    EXPECT_EQ(TempDir::ReadFile(m_pathFile), m_strNew);
    EXPECT_FALSE(fs::exists(m_dir / "Alpha/product-8172.xml"));
    EXPECT_FALSE(fs::exists(m_dir / "Alpha/product--55.xml"));
    EXPECT_TRUE(fs::exists(m_dir / "Alpha/product-notes.xml"));
}

// Another caller removing leftovers while the product file is being written takes only those.
TEST_F(CProductWrite, RemovingLeftoversMidWriteKeepsTheTemporaryAtWork)
{
    m_dir.WriteFile("Alpha/product-8172.xml", "left");
    {
        // Removes matching leftovers at the write's first step, as another caller would. The
        // temporary this write is filling must survive, so the rename still succeeds.
        RemoverAtFirstWrite disk(m_dir / "Alpha", "product-%lld.xml");
        LogCapture capture;
        ASSERT_TRUE(m_spProduct->WriteProductFile()) << capture.Dump();
        EXPECT_TRUE(capture.Has("Removed stale temporary file '" + (m_dir / "Alpha/product-8172.xml").string() + "'"));
    }
    EXPECT_EQ(TempDir::ReadFile(m_pathFile), m_strNew);
    EXPECT_EQ(Temporaries(), 0);
}
