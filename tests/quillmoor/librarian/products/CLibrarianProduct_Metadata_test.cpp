/*
 * Tests how a loaded librarian product rewrites product.xml when a layer is removed or a warehouse
 * product is added, reading the file back with CProduct to check what was written. Removal drops
 * every playable that uses the layer and any release the removal leaves without playables, while
 * the layer object stays in memory. Adding replaces installed playables of the same hash and
 * merges releases into a single replace of the file. A release that fails to merge fails the call,
 * but the others still reach the file. A file that cannot be written sets the librarian's fatal
 * error.
 */
#include "quillmoor/librarian/products/CLibrarianProduct.h"

#include "LibrarianProductFixture.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"

#include "support/LogCapture.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The installed product read back from product.xml.
std::shared_ptr<CProduct> Reread(const fs::path& pathProductFile)
{
    // Loaded with flags 0. A file that fails to create or load gives null, so the callers' ASSERT
    // catches either case.
    auto spProduct = CProduct::CreateFromFile(fs_path_text(pathProductFile));
    if (!spProduct || !spProduct->LoadProduct(0))
        return nullptr;
    return spProduct;
}

std::vector<std::string> PlayableNames(const std::shared_ptr<CRelease>& spRelease)
{
    std::vector<std::string> vecNames;
    for (const auto& spPlayable : spRelease->GetPlayables())
        vecNames.push_back(spPlayable->GetName().ToStdString());
    return vecNames;
}

// Sorted, so the comparison does not depend on the order the directory lists its entries in.
std::vector<std::string> FolderEntries(const fs::path& pathFolder)
{
    std::vector<std::string> vecEntries;
    for (const auto& entry : fs::directory_iterator(pathFolder))
        vecEntries.push_back(entry.path().filename().string());
    std::sort(vecEntries.begin(), vecEntries.end());
    return vecEntries;
}

} // namespace

TEST_F(LibrarianProductTest, RemovingALayerTakesItsPlayablesAndEmptiedReleasesOutOfTheFile)
{
    WriteProduct(ReleaseXml("1.0", LayerXml("base", 'a') + PlayableXml("Old", '1', {"base"})) +
                 ReleaseXml("2.0", LayerXml("base", 'a') + LayerXml("data", 'b') + PlayableXml("Main", '2', {"base"}) +
                                       PlayableXml("Tools", '3', {"data"})));
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    const auto spLayer = spLibrarianProduct->GetProduct()->GetLayerByHash(KHash('a'));
    ASSERT_TRUE(spLibrarianProduct->RemoveLayerFromMetadata(KHash('a')));

    const auto spReread = Reread(m_pathProduct / "product.xml");
    ASSERT_TRUE(spReread);
    // 1.0 held only Old, which used base, so 1.0 goes. 2.0 keeps Tools, which uses only data.
    ASSERT_EQ(spReread->GetReleases().size(), 1u);
    const auto spRelease = spReread->GetReleases().front();
    EXPECT_EQ(spRelease->GetVersion(), CQMVersion(CKRString("2.0")));
    EXPECT_EQ(PlayableNames(spRelease), std::vector<std::string> {"Tools"});
    EXPECT_FALSE(spRelease->HasNamedLayer("base"));
    // The layer object stays where its lock state and folder are found.
    EXPECT_EQ(spLibrarianProduct->GetProduct()->GetLayerByHash(KHash('a')), spLayer);

    // A hash no release names changes nothing.
    const std::string strXml = ProductXml();
    // An unknown hash still returns true and writes the same text.
    EXPECT_TRUE(spLibrarianProduct->RemoveLayerFromMetadata(KHash('9')));
    EXPECT_EQ(ProductXml(), strXml);
}

TEST_F(LibrarianProductTest, AddingAProductReplacesPlayablesOfItsHashesAndMergesItsReleases)
{
    // "Main" (hash 1) is installed in two releases; 1.0 holds nothing else.
    WriteProduct(ReleaseXml("1.0", LayerXml("base", 'a') + PlayableXml("Main", '1', {"base"})) +
                 ReleaseXml("2.0", LayerXml("base", 'a') + PlayableXml("Main", '1', {"base"}) +
                                       PlayableXml("Keep", '2', {"base"})));
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    WarehouseProduct objAdded;
    objAdded.Release("3.0").Layer("base", Hash('a')).Layer("data", Hash('b')).Playable("Main", '1', {"base", "data"});
    objAdded.Release("4.0").Layer("extra", Hash('c'));
    // The plans take their locks first, which adds the new layer to the installed product.
    const auto spSet = spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_READ, objAdded.Get());
    ASSERT_TRUE(spSet && spSet->IsLocked());

    ASSERT_TRUE(spLibrarianProduct->AddProductToMetadata(objAdded.Get()));
    const auto spReread = Reread(m_pathProduct / "product.xml");
    ASSERT_TRUE(spReread);
    // 1.0 lost its only playable but was not added, so it stays; 4.0 came without playables.
    ASSERT_EQ(spReread->GetReleases().size(), 3u);
    EXPECT_TRUE(PlayableNames(spReread->GetRelease(CQMVersion(CKRString("1.0")))).empty());
    EXPECT_EQ(PlayableNames(spReread->GetRelease(CQMVersion(CKRString("2.0")))), std::vector<std::string> {"Keep"});
    EXPECT_EQ(PlayableNames(spReread->GetRelease(CQMVersion(CKRString("3.0")))), std::vector<std::string> {"Main"});
    EXPECT_FALSE(spReread->GetRelease(CQMVersion(CKRString("4.0"))));
    // The replacing Main from 3.0 uses base and data, so playable 1 now has two layers.
    EXPECT_EQ(spReread->GetPlayableByHash(KHash('1'))->GetLayers().size(), 2u);
    // One replace: nothing but the file and the lock file is left in the folder.
    EXPECT_EQ(FolderEntries(m_pathProduct), (std::vector<std::string> {".librarian.lock", "product.xml"}));
}

TEST_F(LibrarianProductTest, AReleaseThatFailsToMergeFailsTheResultButTheRestIsWritten)
{
    WriteProduct(ReleaseXml("1.0", LayerXml("base", 'a') + PlayableXml("Main", '1', {"base"})));
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    // 2.0 names a layer the installed product does not know; 3.0 merges.
    WarehouseProduct objAdded;
    objAdded.Release("2.0").Layer("unknown", Hash('c')).Playable("Lost", '5', {"unknown"});
    objAdded.Release("3.0").Layer("base", Hash('a')).Playable("Next", '6', {"base"});
    LogCapture capture;
    // No lock set was taken here, so hash c never joined the installed product. 2.0 fails while
    // 3.0, whose base is installed, is still merged and written.
    EXPECT_FALSE(spLibrarianProduct->AddProductToMetadata(objAdded.Get()));
    EXPECT_TRUE(capture.Has("No layer with hash=" + Hash('c') + " in product 'Alpha'")) << capture.Dump();
    const auto spReread = Reread(m_pathProduct / "product.xml");
    ASSERT_TRUE(spReread);
    ASSERT_TRUE(spReread->GetRelease(CQMVersion(CKRString("3.0"))));
    EXPECT_EQ(PlayableNames(spReread->GetRelease(CQMVersion(CKRString("3.0")))), std::vector<std::string> {"Next"});
    EXPECT_FALSE(spReread->GetPlayableByHash(KHash('5')));
}

TEST_F(LibrarianProductTest, AProductFileThatCannotBeWrittenStopsTheLibrarian)
{
    WriteProduct(ReleaseXml("1.0", LayerXml("base", 'a') + PlayableXml("Main", '1', {"base"})));
    auto spLibrarianProduct = Load();
    ASSERT_TRUE(spLibrarianProduct);
    // The product folder becomes a regular file: the new file would lie below it.
    fs::rename(m_pathProduct, m_dir / "moved");
    m_dir.WriteFile("content/Alpha", "a regular file");
    // Add and remove both end in the same file write. Each failure logs it and sets the fatal
    // flag.
    for (const bool bAdd : {true, false})
    {
        SCOPED_TRACE(bAdd ? "add" : "remove");
        LogCapture capture;
        EXPECT_FALSE(bAdd ? spLibrarianProduct->AddProductToMetadata(WarehouseProduct().Get())
                          : spLibrarianProduct->RemoveLayerFromMetadata(KHash('a')));
        EXPECT_TRUE(capture.Has("Call m_spProduct->WriteProductFile() failed")) << capture.Dump();
        EXPECT_TRUE(capture.HasSubstring("Failed to write product file: Alpha")) << capture.Dump();
        EXPECT_TRUE(m_librarian.HasFatalError());
    }
    // The regular file standing where the folder was is not overwritten.
    EXPECT_EQ(TempDir::ReadFile(m_pathContent / "Alpha"), "a regular file");

    LogCapture capture;
    // A null product is refused with a logged line.
    EXPECT_FALSE(spLibrarianProduct->AddProductToMetadata(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spAddProduct"));
}
