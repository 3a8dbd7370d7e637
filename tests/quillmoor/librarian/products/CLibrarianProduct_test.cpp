/*
 * Tests loading a product through CLibrarianProduct. A successful load holds a named mutex, a
 * .librarian.lock file holding this process id, and a write lock on product.xml until the object
 * is dropped. A second holder makes the load report BLOCKED_BY_ANOTHER_LIBRARIAN and read that
 * holder's pid from the lock file. A write lock held elsewhere gives BLOCKED_BY_LEGACY_LOCK, and
 * bad names or files fail the load with a logged line. The remaining tests cover queries on the
 * installed product: playables by hash, whole products and references, returned copies, and an
 * allocated array of playable references.
 */
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "krcommon/AddressForLog.h"

#include "LibrarianProductFixture.h"
#include "quillmoor/platform/LockFolder.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/services/CNamedMutex.h"
#include "quillmoor/services/CReaderWriterLock.h"

#include "support/LogCapture.h"

#include <cstdint>
#include <cstdio>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string BASE_RELEASE = ReleaseXml("1.0", LayerXml("base", 'a') + LayerXml("data", 'b') +
                                                       PlayableXml("Main", '1', {"base"}) +
                                                       PlayableXml("Extra", '2', {"base", "data"}));
// Together with BASE_RELEASE this gives three playables, hashes 1, 2 and 3, with playable 3 using
// base and more.
const std::string NEWER_RELEASE =
    ReleaseXml("2.0", LayerXml("base", 'a') + LayerXml("more", 'c') + PlayableXml("Next", '3', {"base", "more"}));

// Builds the exact log text for taking or dropping the mutex, with the address formatted by
// AddressForLog. The snprintf call cuts off anything past 255 characters.
std::string MutexLine(const char* szVerb, const void* pObject, int nProcessId)
{
    char szLine[256];
    std::snprintf(szLine, sizeof(szLine), KR_ADDRESS_FORMAT " - %s mutex for product 'Alpha' in process %d.",
                  AddressForLog(pObject), szVerb, nProcessId);
    return szLine;
}

} // namespace

TEST_F(LibrarianProductTest, ALoadedProductHoldsItsMutexLockFileAndProductFileUntilDropped)
{
    WriteProduct(BASE_RELEASE);
    const CKRString strProductFile = fs_path_text(m_pathProduct / "product.xml");
    const CKRString strMutexName =
        CKRString("QuillmoorContentLibrarianProductMutex: ") + fs_path_text(m_pathLockFile);
    // A second round shows that dropping the object frees everything, so the same load succeeds
    // again.
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        SCOPED_TRACE(nRound);
        LogCapture capture;
        auto spLibrarianProduct = Load();
        ASSERT_TRUE(spLibrarianProduct);
        EXPECT_EQ(spLibrarianProduct->GetLoadResult(), PRODUCT_LOAD_RESULT_LOADED);
        EXPECT_EQ(spLibrarianProduct->GetName(), "Alpha");
        // -1 means no other librarian holds the product.
        EXPECT_EQ(spLibrarianProduct->GetOtherLibrarianPID(), -1);
        EXPECT_EQ(spLibrarianProduct->GetProductDirectory(), fs_path_text(m_pathProduct));
        ASSERT_TRUE(spLibrarianProduct->GetProduct());
        EXPECT_EQ(spLibrarianProduct->GetProduct()->GetReleases().size(), 1u);
        const CapturedLogLine* pLine = capture.Find(MutexLine("Locked", spLibrarianProduct.get(), ::getpid()));
        ASSERT_TRUE(pLine) << capture.Dump();
        EXPECT_EQ(pLine->nLevel, 7);
        EXPECT_EQ(TempDir::ReadFile(m_pathLockFile), std::to_string(::getpid()));
        // A new mutex of the same name and a new write lock on the same file are both busy, which
        // shows the loaded object holds both.
        EXPECT_EQ(CNamedMutex(strMutexName).TryLock(), LOCK_ATTEMPT_BUSY);
        EXPECT_EQ(CReaderWriterLock(strProductFile).AcquireWriteLock(), LOCK_ATTEMPT_BUSY);

        const void* pObject = spLibrarianProduct.get();
        spLibrarianProduct.reset();
        // pObject serves only as an address in the expected text. It is not used as an object
        // after the reset.
        EXPECT_TRUE(capture.Has(MutexLine("Unlocking", pObject, ::getpid()))) << capture.Dump();
        EXPECT_FALSE(fs::exists(m_pathLockFile));
        EXPECT_EQ(CNamedMutex(strMutexName).TryLock(), LOCK_ATTEMPT_LOCKED);
        EXPECT_EQ(CReaderWriterLock(strProductFile).AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    }
}

TEST_F(LibrarianProductTest, AProductHeldByAnotherLibrarianReportsItsProcessFromTheLockFile)
{
    WriteProduct(BASE_RELEASE);
    const auto pOther = OtherLibrarian(m_librarian);
    ASSERT_TRUE(pOther->Holds());
    const int nHolder = pOther->Pid();
    struct Case
    {
        const char* szName;
        const char* szContent; // nullptr: the file removed
        int nExpectedPid;
    };
    const std::string strHolder = std::to_string(nHolder);
    // Only text that is exactly a decimal number in int range yields a pid. A line end, trailing
    // text, empty text, a number beyond int range or a missing file all give -1.
    const Case aCases[] = {
        {"as the holder wrote it", strHolder.c_str(), nHolder},
        {"removed", nullptr, -1},
        {"text", "librarian", -1},
        {"number and text", "123abc", -1},
        {"number and line end", "123\n", -1},
        {"empty", "", -1},
        {"too large", "99999999999", -1},
    };
    EXPECT_EQ(TempDir::ReadFile(m_pathLockFile), strHolder);
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        if (rCase.szContent)
            m_dir.WriteFile("content/Alpha/.librarian.lock", rCase.szContent);
        else
            fs::remove(m_pathLockFile);

        auto spLibrarianProduct = Load();
        ASSERT_TRUE(spLibrarianProduct);
        // The load stays blocked even when the file is gone or garbled, since the holder still has
        // the mutex.
        EXPECT_EQ(spLibrarianProduct->GetLoadResult(), PRODUCT_LOAD_RESULT_BLOCKED_BY_ANOTHER_LIBRARIAN);
        EXPECT_EQ(spLibrarianProduct->GetOtherLibrarianPID(), rCase.nExpectedPid);
        EXPECT_FALSE(spLibrarianProduct->GetProduct());
        spLibrarianProduct.reset();
        // The holder's file is neither changed nor removed.
        EXPECT_EQ(fs::exists(m_pathLockFile), rCase.szContent != nullptr);
        if (rCase.szContent)
        {
            EXPECT_EQ(TempDir::ReadFile(m_pathLockFile), rCase.szContent);
        }
    }

    // A holder that dies leaves its file behind; the next holder takes the lock and its file.
    m_dir.WriteFile("content/Alpha/.librarian.lock", strHolder);
    // Once the holder is gone its mutex is free, so the load succeeds and the leftover file is
    // overwritten with this process id.
    pOther->Kill();
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    EXPECT_EQ(spLibrarianProduct->GetLoadResult(), PRODUCT_LOAD_RESULT_LOADED);
    EXPECT_EQ(TempDir::ReadFile(m_pathLockFile), std::to_string(::getpid()));
}

TEST_F(LibrarianProductTest, AProductFileLockedElsewhereBlocksAsALegacyLock)
{
    WriteProduct(BASE_RELEASE);
    const CKRString strProductFile = fs_path_text(m_pathProduct / "product.xml");
    auto pLegacy = std::make_unique<CReaderWriterLock>(strProductFile);
    ASSERT_EQ(pLegacy->AcquireWriteLock(), LOCK_ATTEMPT_LOCKED);
    LogCapture capture;
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    EXPECT_EQ(spLibrarianProduct->GetLoadResult(), PRODUCT_LOAD_RESULT_BLOCKED_BY_LEGACY_LOCK);
    EXPECT_FALSE(spLibrarianProduct->GetProduct());
    const CapturedLogLine* pLine = capture.Find("Couldn't acquire legacy lock on '" + strProductFile.ToStdString() + "'");
    ASSERT_TRUE(pLine) << capture.Dump();
    // A blocked load logs this line at level 4.
    EXPECT_EQ(pLine->nLevel, 4);
    // The librarian mutex stays taken by the blocked object until it goes.
    EXPECT_EQ(TempDir::ReadFile(m_pathLockFile), std::to_string(::getpid()));
    spLibrarianProduct.reset();
    // Dropping the blocked object releases the mutex and removes its lock file. Releasing the
    // legacy lock then lets a new load succeed.
    EXPECT_FALSE(fs::exists(m_pathLockFile));
    pLegacy.reset();
    spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    EXPECT_EQ(spLibrarianProduct->GetLoadResult(), PRODUCT_LOAD_RESULT_LOADED);
}

TEST_F(LibrarianProductTest, BadProductsFailTheLoadWithoutWritingOutsideTheProductFolder)
{
    m_dir.WriteFile("content/Plain", "a regular file");
    m_dir.WriteFile("content/Broken/product.xml", "<product name=\"Broken\"><release version=\"1\"/><bad/>");
    struct Case
    {
        const char* szProduct;
        unsigned uiFlags;
        const char* szLine;
    };
    const std::string strBroken = "Failed to load product file '" + (m_pathContent / "Broken/product.xml").string() + "'";
    const std::string strPlain =
        "'" + (m_pathContent / "Plain").string() + "' is not a real folder but another kind of entry: nothing in it is used";
    // The first four names are not a single path component. "Plain" is a regular file, not a
    // folder. "Broken" has a product element that is never closed and loads with flags 0.
    // "Missing" has no folder at all.
    const Case aCases[] = {
        {"../Outside", CProduct::LOAD_CONTINUE_ON_ERROR, "Product name '../Outside' is not a single path component."},
        {"a/b", CProduct::LOAD_CONTINUE_ON_ERROR, "Product name 'a/b' is not a single path component."},
        {"..", CProduct::LOAD_CONTINUE_ON_ERROR, "Product name '..' is not a single path component."},
        {"", CProduct::LOAD_CONTINUE_ON_ERROR, "Product name '' is not a single path component."},
        {"Plain", CProduct::LOAD_CONTINUE_ON_ERROR, strPlain.c_str()},
        {"Broken", 0, strBroken.c_str()},
        {"Missing", 0, "Call spLibraryProduct->LoadProductFile(uiFlags) failed"},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szProduct);
        LogCapture capture;
        EXPECT_FALSE(LoadLibrarianProduct(m_librarian, rCase.szProduct, rCase.uiFlags));
        EXPECT_TRUE(capture.Has(rCase.szLine)) << capture.Dump();
        // No lock file is made, not even for Broken, whose folder exists.
        EXPECT_FALSE(fs::exists(m_pathContent / "Broken/.librarian.lock"));
    }
    std::vector<std::string> vecEntries;
    for (const auto& entry : fs::directory_iterator(m_dir.Path()))
        vecEntries.push_back(entry.path().filename().string());
    // Only "content" sits at the temp root, so no name such as ../Outside created anything outside
    // it.
    EXPECT_EQ(vecEntries, std::vector<std::string> {"content"});

    LogCapture capture;
    // A null locator is refused with a logged line.
    EXPECT_FALSE(CLibrarianProduct::Load(nullptr, "Alpha", 0, {}));
    EXPECT_TRUE(capture.Has("Handed in NULL pContentLocator")) << capture.Dump();
}

TEST_F(LibrarianProductTest, AMutexThatCannotBeTriedFailsTheLoad)
{
    WriteProduct(BASE_RELEASE);
    m_dir.WriteFile("not-a-folder", "");
    // With the lock folder pointed at a regular file, the mutex cannot even be tried.
    OverrideLockFolder(m_dir / "not-a-folder");
    LogCapture capture;
    auto spLibrarianProduct = Load();
    // Restored straight after Load, so the checks below and any later test use the normal lock
    // folder.
    OverrideLockFolder(TempDir::Root() / "locks");
    EXPECT_FALSE(spLibrarianProduct);
    EXPECT_TRUE(capture.Has("Failed to lock product mutex to load product Alpha")) << capture.Dump();
    EXPECT_FALSE(fs::exists(m_pathLockFile));
}

TEST_F(LibrarianProductTest, QueriesAnswerFromTheInstalledProduct)
{
    WriteProduct(BASE_RELEASE + NEWER_RELEASE);
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    EXPECT_TRUE(spLibrarianProduct->IsPlayableInstalled(KHash('3')));
    EXPECT_FALSE(spLibrarianProduct->IsPlayableInstalled(KHash('9')));

    WarehouseProduct objInstalled;
    objInstalled.Release("1.0").Layer("base", Hash('a')).Playable("Main", '1', {"base"});
    objInstalled.Release("2.0").Layer("base", Hash('a')).Playable("Next", '3', {"base"});
    // Playable 3 here lists only base while the installed one also uses more, yet the product
    // still counts as installed.
    EXPECT_TRUE(spLibrarianProduct->IsProductInstalled(objInstalled.Get()));
    objInstalled.Playable("New", '9', {"base"});
    // Playable 9 is not installed, so the product no longer counts as installed.
    EXPECT_FALSE(spLibrarianProduct->IsProductInstalled(objInstalled.Get()));
    WarehouseProduct objEmpty;
    objEmpty.Release("3.0").Layer("base", Hash('a'));
    // A product with no playables counts as installed.
    EXPECT_TRUE(spLibrarianProduct->IsProductInstalled(objEmpty.Get()));
    // A null product counts as not installed.
    EXPECT_FALSE(spLibrarianProduct->IsProductInstalled(nullptr));

    const auto spInstalled = spLibrarianProduct->GetProduct()->GetPlayableByHash(KHash('2'));
    const auto spCopy = spLibrarianProduct->GetInstalledPlayable(KHash('2'));
    ASSERT_TRUE(spCopy);
    // The result is a separate copy with the same hash and layer list as the installed playable.
    EXPECT_NE(spCopy, spInstalled);
    EXPECT_EQ(spCopy->GetHash(), KHash('2'));
    EXPECT_EQ(spCopy->GetLayers(), spInstalled->GetLayers());
    EXPECT_FALSE(spLibrarianProduct->GetInstalledPlayable(KHash('9')));

    CCWProductRef* pArrRefs = nullptr;
    int nCount = 0;
    // The call allocates the array and the caller frees it with delete[]. The entries are expected
    // in the order 1, 2, 3.
    ASSERT_TRUE(spLibrarianProduct->GetAllInstalledPlayables(&pArrRefs, &nCount));
    ASSERT_EQ(nCount, 3);
    const char aHashes[] = {'1', '2', '3'};
    for (int nRef = 0; nRef < nCount; ++nRef)
    {
        EXPECT_EQ(pArrRefs[nRef], CCWProductRef::CreatePlayableHash("Alpha", KHash(aHashes[nRef])));
    }
    delete[] pArrRefs;

    LogCapture capture;
    // A null array pointer is refused with a logged line.
    EXPECT_FALSE(spLibrarianProduct->GetAllInstalledPlayables(nullptr, &nCount));
    EXPECT_TRUE(capture.Has("Handed in NULL pArrPlayableRefs"));
}

TEST_F(LibrarianProductTest, AProductWithoutPlayablesLeavesTheCallersListAlone)
{
    WriteProduct(ReleaseXml("1.0", LayerXml("base", 'a')));
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    // With no playables the call succeeds but writes neither the pointer nor the count, so the
    // sentinel and 7 survive.
    CCWProductRef aSentinel[1];
    CCWProductRef* pArrRefs = aSentinel;
    int nCount = 7;
    EXPECT_TRUE(spLibrarianProduct->GetAllInstalledPlayables(&pArrRefs, &nCount));
    EXPECT_EQ(pArrRefs, aSentinel);
    EXPECT_EQ(nCount, 7);
}

TEST_F(LibrarianProductTest, WarehouseReferencesToOnePlayableResolveInTheInstalledProduct)
{
    WriteProduct(BASE_RELEASE);
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    // A playable given by hash or by name resolves. An unknown hash does not, and neither does a
    // reference to a whole release, even the installed 1.0.
    const struct
    {
        CCWProductRef objRef;
        bool bInstalled;
    } aCases[] = {
        {CCWProductRef::CreatePlayableHash("Alpha", KHash('2')), true},
        {CCWProductRef::CreatePlayableName("Alpha", CQMVersion(), "Main"), true},
        {CCWProductRef::CreatePlayableHash("Alpha", KHash('9')), false},
        {CCWProductRef::CreateRelease("Alpha", CQMVersion(CKRString("1.0"))), false},
    };
    for (const auto& rCase : aCases)
    {
        EXPECT_EQ(rCase.bInstalled, spLibrarianProduct->IsProductRefInstalled(rCase.objRef));
        // A copy holding exactly the one release and playable.
        const auto spInstalled = spLibrarianProduct->GetInstalledProduct(rCase.objRef);
        ASSERT_EQ(rCase.bInstalled, spInstalled != nullptr);
        if (spInstalled)
        {
            ASSERT_EQ(1u, spInstalled->GetReleases().size());
            EXPECT_EQ(1u, spInstalled->GetReleases()[0]->GetPlayables().size());
            // The result is a new product, not the installed one.
            EXPECT_NE(spLibrarianProduct->GetProduct(), spInstalled);
        }
    }
}
