/*
 * Exercises how CProduct handles its file on disk. It covers creating a product from a file path
 * or from a name under the system content folder, the named mutex derived from that path, and the
 * write lock on the product file. Products built from the same path contend for the same locks, so
 * each test releases or drops whatever it locks.
 */
#include "quillmoor/model/CProduct.h"

#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CNamedMutex.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Turns a filesystem path into the CKRString that CProduct's factories take, through fs_path_text.
CKRString Text(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

} // namespace

TEST(CProductFiles, TheSemaphoreIsNamedByTheLowerCasedPath)
{
    const auto spProduct = CProduct::CreateFromFile("/Games/Alpha/Product.XML");
    ASSERT_TRUE(spProduct);
    // The filename keeps its case as given and the directory is the parent path; only the mutex
    // name below is built from lowercased text.
    EXPECT_EQ(spProduct->GetFilename(), "Product.XML");
    EXPECT_EQ(spProduct->GetProductDirectory(), "/Games/Alpha");
    ASSERT_NE(spProduct->GetProductMutex(), nullptr);
    // SHA-256 of "/games/alphaproduct.xml".
    EXPECT_EQ(spProduct->GetProductMutex()->GetName(),
              "dd9fced24d1d014f9489783093d8bf05f7c89b44c155608efbb53a9777701a05");

    // A path that differs only in letter case must give the same mutex name, so the lock taken
    // through the first product makes the second report busy.
    const auto spOther = CProduct::CreateFromFile("/games/ALPHA/product.xml");
    ASSERT_TRUE(spOther);
    EXPECT_EQ(spOther->GetProductMutex()->GetName(), spProduct->GetProductMutex()->GetName());
    ASSERT_EQ(spProduct->GetProductMutex()->TryLock(), LOCK_ATTEMPT_LOCKED);
    EXPECT_EQ(spOther->GetProductMutex()->TryLock(), LOCK_ATTEMPT_BUSY);
    // Released so the named mutex is not left held for later tests.
    spProduct->GetProductMutex()->Unlock();
}

TEST(CProductFiles, AFolderIsNoProductFile)
{
    TempDir dir;
    LogCapture capture;
    // A folder is refused with a logged message, while an empty file inside it is accepted, so
    // creation does not need the file to hold a product yet.
    EXPECT_FALSE(CProduct::CreateFromFile(Text(dir.Path())));
    EXPECT_TRUE(capture.Has("Invalid filename '" + dir.Path().string() + "'"));
    EXPECT_TRUE(CProduct::CreateFromFile(Text(dir.WriteFile("product.xml", ""))));
}

TEST(CProductFiles, TheWriteLockExcludesOtherProductsOfTheFile)
{
    TempDir dir;
    const CKRString strFile = Text(dir / "product.xml");
    auto spFirst = CProduct::CreateFromFile(strFile);
    auto spSecond = CProduct::CreateFromFile(strFile);
    LogCapture capture;
    // Both products point at the same file, which is never written here.
    EXPECT_FALSE(spFirst->IsFileLocked());
    ASSERT_EQ(spFirst->LockProductFile(), LOCK_ATTEMPT_LOCKED);
    EXPECT_TRUE(spFirst->HasWriteLock());
    EXPECT_TRUE(capture.Has("Acquired write lock on " + strFile.ToStdString()));
    // The second product sees busy, and its IsFileLocked stays false, so IsFileLocked reports this
    // object's own lock rather than the file's state.
    EXPECT_EQ(spSecond->LockProductFile(), LOCK_ATTEMPT_BUSY);
    EXPECT_FALSE(spSecond->IsFileLocked());

    EXPECT_TRUE(spFirst->UnlockProductFile());
    EXPECT_TRUE(capture.Has("Releasing write lock on " + strFile.ToStdString()));
    EXPECT_FALSE(spFirst->IsFileLocked());
    // A second unlock has no lock handle left, so it returns false and logs the failed check.
    EXPECT_FALSE(spFirst->UnlockProductFile());
    EXPECT_TRUE(capture.Has("m_pvFileLock is NULL"));

    // A product that goes away gives its lock back.
    ASSERT_EQ(spSecond->LockProductFile(), LOCK_ATTEMPT_LOCKED);
    // Dropping the last reference to the holder must free the file lock, which the first product
    // then shows by locking again.
    spSecond.reset();
    EXPECT_EQ(spFirst->LockProductFile(), LOCK_ATTEMPT_LOCKED);
}

TEST(CProductFiles, ASystemProductNeedsANameThatIsOneFolderName)
{
    TempDir dir;
    const std::filesystem::path pathContent = dir / "content";
    std::filesystem::create_directories(pathContent);
    CContentLocator& rLocator = CQuillmoorToolkit::GetSystemContentLocator();
    // The system content locator is a shared object returned by reference, so it is copied here
    // and put back before the asserts below can leave the test early.
    const CContentLocator savedLocator = rLocator;
    rLocator = CContentLocator(Text(pathContent));
    // Each name is rejected: the dot entries, an empty name, either kind of separator, a relative
    // climb and a name with an embedded control byte.
    for (const std::string& strName : {std::string(".."), std::string("."), std::string(""), std::string("a/b"),
                                       std::string("a\\b"), std::string("../content"), std::string("x\x1Fy")})
    {
        LogCapture capture;
        EXPECT_FALSE(CProduct::CreateFromSystemContentDir(CKRString(strName))) << strName;
        EXPECT_TRUE(capture.Has("Product name '" + strName + "' is not a single path component.")) << capture.Dump();
    }
    // No rejected name may have created anything inside the content folder.
    EXPECT_TRUE(std::filesystem::is_empty(pathContent));
    const auto spProduct = CProduct::CreateFromSystemContentDir("Alpha");
    rLocator = savedLocator;
    ASSERT_TRUE(spProduct);
    EXPECT_EQ(spProduct->GetProductDirectory(), Text(pathContent / "Alpha"));
    // A valid name creates its folder under the content folder, and that folder becomes the
    // product directory.
    EXPECT_TRUE(std::filesystem::is_directory(pathContent / "Alpha"));
}
