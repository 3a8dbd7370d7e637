/*
 * Checks how CProduct reads its product.xml, guards it with a named mutex and a reader-writer
 * lock, writes it back by renaming a temporary file over it, and picks the saves, mods and user
 * folders. Each test builds products for TempDir's Alpha/product.xml through the CProductLoad
 * fixture, calls LoadProduct or LockAndLoadProduct before anything else, and checks both the
 * results and the log lines that LogCapture catches. The statics CProduct::ms_eSavesLocation and
 * ms_bEmbeddedMode are shared by every product, so SavesLocation puts the first back at scope end
 * and the embedded test resets the second itself. LockHolder runs a child process that holds the
 * file's lock, so busy outcomes can be seen.
 */
#include "quillmoor/model/CProduct.h"

#include "krcommon/CKRRegistryValue.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/CNamedMutex.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/services/CReaderWriterLock.h"
#include "quillmoor/model/CRelease.h"

#include "support/HoldingChild.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fixed 64-character hashes: HASH_A names the layer in PRODUCT_XML, HASH_B a layer the product
// lacks, and HASH_S a save whose folder is named by its first 32 characters.
const std::string HASH_A(64, 'a');
const std::string HASH_B(64, 'b');
const std::string HASH_S(64, '5');

// One release holding one layer addressed by HASH_A, and one playable that uses that layer by
// name. Tests compare file bytes with this text to tell whether a write replaced the file: the
// written text differs from it but reads back as the same product.
const std::string PRODUCT_XML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<product name=\"Alpha\">\n"
                                " <release version=\"1.0\">\n"
                                "  <layer name=\"base\" hash=\"" + HASH_A + "\" size=\"5\"/>\n"
                                "  <playable owner=\"me\" type=\"standard\" name=\"Main\" version=\"1\">\n"
                                "   <layer name=\"base\"/>\n"
                                "  </playable>\n"
                                " </release>\n"
                                "</product>\n";

CKRString Text(const fs::path& path)
{
    return fs_path_text(path);
}

// Reads the whole file as bytes, so the comparison sees every character the writer produced.
std::string ReadFile(const fs::path& path)
{
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

// Files in the folder whose names start with the prefix.
int CountFiles(const fs::path& pathFolder, const std::string& strPrefix)
{
    // rfind with position 0 can only match at the start, so this is a prefix test. With "product-"
    // it counts write temporaries and never product.xml itself.
    int nCount = 0;
    for (const auto& entry : fs::directory_iterator(pathFolder))
        nCount += entry.path().filename().string().rfind(strPrefix, 0) == 0 ? 1 : 0;
    return nCount;
}

// Sets the saves location for one scope.
class SavesLocation
{
public:
    // m_eOld's default initializer runs before this body, so the old value is captured before it
    // is overwritten and comes back in the destructor.
    explicit SavesLocation(int eLocation) { CProduct::ms_eSavesLocation = eLocation; }
    ~SavesLocation() { CProduct::ms_eSavesLocation = m_eOld; }
    SavesLocation(const SavesLocation&) = delete;
    SavesLocation& operator=(const SavesLocation&) = delete;

private:
    int m_eOld = CProduct::ms_eSavesLocation;
};

// Each test gets a fresh temporary folder. Products made by NewProduct all point at the same
// Alpha/product.xml but keep separate load and lock state, so two of them act like two users of
// one file.
class CProductLoad : public testing::Test
{
protected:
    std::shared_ptr<CProduct> NewProduct() const { return CProduct::CreateFromFile(Text(m_pathFile)); }
    void WriteProductFile(const std::string& strText) { m_dir.WriteFile("Alpha/product.xml", strText); }

    TempDir m_dir;
    // Must stay declared after m_dir: members are initialized in declaration order, and this one
    // joins onto m_dir.
    const fs::path m_pathFile = m_dir / "Alpha/product.xml";
};

// A child process that holds the write lock (or a read slot) of the product file until it is
// killed.
std::unique_ptr<HoldingChild> LockHolder(const CKRString& strProductFile, bool bRead)
{
    // The lambda returns whether the lock was taken, which the test reads back through Holds().
    // The lock object is never deleted, so the child keeps the lock until it is killed.
    return std::make_unique<HoldingChild>([&] {
        auto* pLock = new CReaderWriterLock(strProductFile);
        return (bRead ? pLock->AcquireReadLock() : pLock->AcquireWriteLock()) == LOCK_ATTEMPT_LOCKED;
    });
}

} // namespace

TEST_F(CProductLoad, LoadsTheProductFileOnceUnderItsSemaphore)
{
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    LogCapture capture;
    // Flag 0 asks for neither mods nor saves, which the two checks below confirm.
    ASSERT_TRUE(spProduct->LoadProduct(0));
    EXPECT_TRUE(spProduct->IsLoaded());
    EXPECT_EQ(spProduct->GetName(), "Alpha");
    ASSERT_EQ(spProduct->GetReleases().size(), 1u);
    EXPECT_TRUE(capture.Has("Parsing product file"));
    EXPECT_TRUE(capture.Has("Parsed product file"));
    EXPECT_FALSE(spProduct->AreModsLoaded());
    EXPECT_FALSE(spProduct->AreSavesLoaded());
    // The semaphore is given back once the file is read.
    EXPECT_EQ(CNamedMutex(spProduct->GetProductMutex()->GetName()).TryLock(), LOCK_ATTEMPT_LOCKED);

    // A second load on the same object is refused by its loaded check, and it leaves the one
    // release in place rather than adding another.
    EXPECT_FALSE(spProduct->LoadProduct(0));
    EXPECT_TRUE(capture.Has("!m_bIsLoaded is false"));
    EXPECT_EQ(spProduct->GetReleases().size(), 1u);
}

TEST_F(CProductLoad, AMissingOrBrokenFileFailsUnlessLoadingGoesOnAfterErrors)
{
    struct Case
    {
        const char* szName;
        const char* szText; // nullptr: no file
        unsigned int uiFlags;
        bool bLoaded;
        const char* szLine;
    };
    const std::string strMissing = "Product file doesn't exist: " + m_pathFile.string();
    // Without LOAD_CONTINUE_ON_ERROR a missing or unparsable file fails the load; with it the load
    // succeeds. A missing file under that flag logs no line to look for, so its szLine is nullptr.
    const Case aCases[] = {
        {"missing, strict", nullptr, 0, false, strMissing.c_str()},
        {"missing, going on", nullptr, CProduct::LOAD_CONTINUE_ON_ERROR, true, nullptr},
        {"broken, strict", "<product name=\"Alpha\"><release version=\"1\"/><bad/>", 0, false,
         "Call CProductXMLParser::ParseProductFile(strProductFilename, shared_from_this()) failed"},
        {"broken, going on", "<product name=\"Alpha\"><release version=\"1\"/><bad/>",
         CProduct::LOAD_CONTINUE_ON_ERROR, true, "Ignoring parse errors..."},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        // Clears the folder so that a case without text really has no file, whatever the case
        // before wrote.
        fs::remove_all(m_dir / "Alpha");
        if (rCase.szText)
            WriteProductFile(rCase.szText);
        auto spProduct = NewProduct();
        // Capture starts after the product is made, so only lines from LoadProduct are checked.
        LogCapture capture;
        EXPECT_EQ(spProduct->LoadProduct(rCase.uiFlags), rCase.bLoaded);
        EXPECT_EQ(spProduct->IsLoaded(), rCase.bLoaded);
        if (rCase.szLine)
        {
            EXPECT_TRUE(capture.Has(rCase.szLine)) << capture.Dump();
        }
        // Going on after errors leaves an empty product, whatever the parse had added.
        if (rCase.bLoaded)
        {
            EXPECT_TRUE(spProduct->GetReleases().empty());
        }
    }
}

// Against a writer or a reader in another process, LockAndLoadProduct returns busy and leaves the
// product neither loaded nor locked. So the lock is tried before any parse.
TEST_F(CProductLoad, LockAndLoadTakesTheWriteLockFirst)
{
    WriteProductFile(PRODUCT_XML);
    for (const bool bRead : {false, true})
    {
        SCOPED_TRACE(bRead ? "reader" : "writer");
        // pHolder is destroyed at the end of each pass, before the next holder or the code after
        // the loop runs.
        const auto pHolder = LockHolder(Text(m_pathFile), bRead);
        ASSERT_TRUE(pHolder->Holds());
        auto spProduct = NewProduct();
        EXPECT_EQ(spProduct->LockAndLoadProduct(0), LOCK_ATTEMPT_BUSY);
        EXPECT_FALSE(spProduct->IsLoaded());
        EXPECT_FALSE(spProduct->IsFileLocked());
    }

    auto spProduct = NewProduct();
    LogCapture capture;
    ASSERT_EQ(spProduct->LockAndLoadProduct(0), LOCK_ATTEMPT_LOCKED);
    EXPECT_TRUE(spProduct->HasWriteLock());
    EXPECT_TRUE(spProduct->IsLoaded());
    // A second call finds m_pvFileLock already set and returns an error instead of locking twice.
    EXPECT_EQ(spProduct->LockAndLoadProduct(0), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("m_pvFileLock == 0 is false"));

    // A load that fails keeps the lock it took.
    fs::remove(m_pathFile);
    auto spMissing = NewProduct();
    auto spOther = NewProduct();
    // spProduct must give its lock back first, or spMissing would only see busy instead of
    // reaching the failed load.
    EXPECT_TRUE(spProduct->UnlockProductFile());
    EXPECT_EQ(spMissing->LockAndLoadProduct(0), LOCK_ATTEMPT_ERROR);
    EXPECT_TRUE(capture.Has("Call LoadProduct(uiFlags) failed"));
    EXPECT_TRUE(spMissing->HasWriteLock());
    EXPECT_EQ(spOther->LockProductFile(), LOCK_ATTEMPT_BUSY);
}

TEST_F(CProductLoad, WritingReplacesTheFileInOneStep)
{
    // Under location 4 saves live under Alpha/.savelayers, as the saves folder test shows, and the
    // write logs this value.
    SavesLocation location(4);
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    ASSERT_TRUE(spProduct->LoadProduct(0));
    LogCapture capture;
    // Without the write lock nothing is written, not even a temporary, as the next two checks
    // confirm.
    EXPECT_FALSE(spProduct->WriteProductFile());
    EXPECT_TRUE(capture.Has("HasWriteLock() is false"));
    EXPECT_EQ(ReadFile(m_pathFile), PRODUCT_XML);
    EXPECT_EQ(CountFiles(m_dir / "Alpha", "product-"), 0);

    ASSERT_EQ(spProduct->LockProductFile(), LOCK_ATTEMPT_LOCKED);
    // The write goes to a product-* temporary that is then renamed over product.xml, so none is
    // left after success.
    ASSERT_TRUE(spProduct->WriteProductFile());
    EXPECT_TRUE(capture.Has("Renaming product.xml"));
    EXPECT_TRUE(capture.Has("Wrote product to '" + m_pathFile.string() + "'"));
    EXPECT_TRUE(capture.Has("Saves location: 4"));
    EXPECT_EQ(CountFiles(m_dir / "Alpha", "product-"), 0);
    EXPECT_NE(ReadFile(m_pathFile), PRODUCT_XML);

    // What was written reads back as the same product.
    auto spReread = NewProduct();
    ASSERT_TRUE(spReread->LoadProduct(0));
    ASSERT_EQ(spReread->GetReleases().size(), 1u);
    EXPECT_EQ(spReread->GetReleases()[0]->GetPlayables().size(), 1u);
    EXPECT_TRUE(spReread->GetLayerByHash(CKRString(HASH_A)));
}

TEST_F(CProductLoad, WritingCreatesAMissingProductFolder)
{
    // No file exists, so only the continue-on-error flag lets this load succeed, giving an empty
    // product that is then filled by hand.
    auto spProduct = NewProduct();
    ASSERT_TRUE(spProduct->LoadProduct(CProduct::LOAD_CONTINUE_ON_ERROR));
    spProduct->SetName("Alpha");
    spProduct->AddRelease(CRelease::Create(CQMVersion(CKRString("1.0")), false, spProduct));
    ASSERT_EQ(spProduct->LockProductFile(), LOCK_ATTEMPT_LOCKED);
    ASSERT_TRUE(spProduct->WriteProductFile());
    EXPECT_TRUE(fs::is_regular_file(m_pathFile));
}

TEST_F(CProductLoad, ProductFolderSavesKeepTheOldProductFile)
{
    SavesLocation location(4);
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    ASSERT_EQ(spProduct->LockAndLoadProduct(0), LOCK_ATTEMPT_LOCKED);
    // Adding a save playable with HASH_S makes the product hold a save, the case whose write this
    // test checks.
    auto spRelease = spProduct->GetReleases()[0];
    spRelease->AddPlayable(CPlayable::Create("Saved", CQMVersion(CKRString("1")), "me", PLAYABLE_TYPE_SAVE, spRelease, CKRString(HASH_S)));
    // A save read from its own folder, where it is described already.
    m_dir.WriteFile("Alpha/.savelayers/" + HASH_S.substr(0, 32) + "/product_save.xml", "<product/>");

    LogCapture capture;
    // Success is returned even though the old file is kept, as the checks after it show.
    ASSERT_TRUE(spProduct->WriteProductFile()) << capture.Dump();
    EXPECT_TRUE(capture.Has("Not replacing current product file: " + m_pathFile.string()));
    EXPECT_EQ(ReadFile(m_pathFile), PRODUCT_XML);
    EXPECT_EQ(CountFiles(m_dir / "Alpha", "product-"), 0);

    // A product left without releases keeps its file as well.
    spProduct->RemoveRelease(spRelease);
    // With no release left, the write also returns true, logs the failed release check and keeps
    // the file.
    ASSERT_TRUE(spProduct->WriteProductFile());
    EXPECT_TRUE(capture.Has("!GetReleases().empty() is false"));
    EXPECT_EQ(ReadFile(m_pathFile), PRODUCT_XML);
    EXPECT_EQ(CountFiles(m_dir / "Alpha", "product-"), 0);
}

TEST_F(CProductLoad, UserFolderSavesNeverReachTheProductFile)
{
    // SAVES_IN_USER_DIR keeps saves outside the product file. Once saves are loaded into the
    // product, writing it is refused and the file stays as it was.
    SavesLocation location(CProduct::SAVES_IN_USER_DIR);
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    ASSERT_EQ(spProduct->LockAndLoadProduct(CProduct::LOAD_SAVES), LOCK_ATTEMPT_LOCKED);
    ASSERT_TRUE(spProduct->AreSavesLoaded());
    LogCapture capture;
    EXPECT_FALSE(spProduct->WriteProductFile());
    EXPECT_TRUE(capture.Has("Tried to write a product file product.xml when saves were loaded but saves are not "
                            "located in the product file."));
    EXPECT_EQ(ReadFile(m_pathFile), PRODUCT_XML);
}

TEST_F(CProductLoad, TheSavesFolderFollowsTheSavesLocation)
{
    const CKRString strFile = Text(m_pathFile);
    const std::string strUserSaves = (fs::path(std::getenv("XDG_DATA_HOME")) / "Quillmoor/Alpha/Saves").string();
    // Each location maps to a saves folder, or to refusal when strDirectory is empty. Locations 0,
    // 1 and 3 give the product folder, 2 the user folder under XDG_DATA_HOME, and 4 and 5 the
    // .savelayers folder inside the product folder. Locations 6 and -1 fail with a log line.
    const struct
    {
        int eLocation;
        std::string strDirectory; // empty: refused
    } aCases[] = {
        {0, (m_dir / "Alpha").string()},
        {1, (m_dir / "Alpha").string()},
        {2, strUserSaves},
        {3, (m_dir / "Alpha").string()},
        {4, (m_dir / "Alpha/.savelayers").string()},
        {5, (m_dir / "Alpha/.savelayers").string()},
        {6, ""},
        {-1, ""},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.eLocation);
        SavesLocation location(rCase.eLocation);
        LogCapture capture;
        CKRString strDirectory;
        // The return value alone tells refusal from success, and strDirectory is only checked on
        // success.
        EXPECT_EQ(CProduct::GetSavesDirectory(strFile, "Alpha", strDirectory), !rCase.strDirectory.empty());
        if (rCase.strDirectory.empty())
        {
            EXPECT_TRUE(capture.Has("Unexpected saves location " + std::to_string(rCase.eLocation)));
        }
        else
        {
            EXPECT_EQ(strDirectory.ToStdString(), rCase.strDirectory);
        }
    }
    // Working out the user saves path does not create it.
    EXPECT_FALSE(fs::exists(strUserSaves));
}

TEST_F(CProductLoad, SavesLoadByTheSavesLocation)
{
    WriteProductFile(PRODUCT_XML);
    // Location 7 is outside the mapped range, so LoadSaves fails through GetSavesDirectory; the
    // other values map to the product folder.
    for (const int eLocation : {0, 1, 3, 7})
    {
        SCOPED_TRACE(eLocation);
        SavesLocation location(eLocation);
        auto spProduct = NewProduct();
        // Before LoadProduct, LoadSaves fails whatever the location is.
        EXPECT_FALSE(spProduct->LoadSaves());
        ASSERT_TRUE(spProduct->LoadProduct(0));
        LogCapture capture;
        EXPECT_EQ(spProduct->LoadSaves(), eLocation != 7);
        EXPECT_EQ(spProduct->AreSavesLoaded(), eLocation != 7);
        if (eLocation == 7)
        {
            EXPECT_TRUE(capture.Has("Unexpected saves location 7"));
            EXPECT_TRUE(capture.Has("Call GetSavesDirectory(strSavesDirectory) failed"));
        }
    }
}

TEST_F(CProductLoad, TheUserFoldersComeFromTheSettingOrTheLocalData)
{
    // Without overrides or registry settings, the user folders sit under
    // XDG_DATA_HOME/Quillmoor/<product>. GetModsDirectory gives the same place as the user mods
    // folder.
    const fs::path pathLocalData = fs::path(std::getenv("XDG_DATA_HOME")) / "Quillmoor";
    CKRString strDirectory;
    ASSERT_TRUE(CProduct::GetUserModsDirectory("Alpha", strDirectory));
    EXPECT_EQ(strDirectory.ToStdString(), (pathLocalData / "Alpha/Mods").string());
    ASSERT_TRUE(CProduct::GetModsDirectory("Alpha", strDirectory));
    EXPECT_EQ(strDirectory.ToStdString(), (pathLocalData / "Alpha/Mods").string());
    ASSERT_TRUE(CProduct::GetUserSavesDirectory("Alpha", strDirectory));
    EXPECT_EQ(strDirectory.ToStdString(), (pathLocalData / "Alpha/Saves").string());

    const auto oldRoots = CKRRegistryValue::GetRootFolders();
    // The registry is read from three roots under the temporary folder. A "User Data Directory"
    // value in the user root moves saves to <value>/<product>/Saves, here m_dir/data/Alpha/Saves.
    // The old roots are put back right after, so the later checks see the defaults.
    CProcessSettings::SetRegistryRoots({m_dir / "user", m_dir / "default", m_dir / "machine"});
    m_dir.WriteFile("user/Tarvo Keld Software/Quillmoor/registry", "User Data Directory=" + (m_dir / "data").string() + "\n");
    ASSERT_TRUE(CProduct::GetUserSavesDirectory("Alpha", strDirectory));
    EXPECT_EQ(strDirectory.ToStdString(), (m_dir / "data/Alpha/Saves").string());
    CProcessSettings::SetRegistryRoots(oldRoots);

    // An override for the product replaces the user mods folder outright, and setting it to an
    // empty text clears it again.
    CProcessSettings::SetUserModsDirectoryOverride("Alpha", Text(m_dir / "elsewhere"));
    ASSERT_TRUE(CProduct::GetUserModsDirectory("Alpha", strDirectory));
    EXPECT_EQ(strDirectory.ToStdString(), (m_dir / "elsewhere").string());
    CProcessSettings::SetUserModsDirectoryOverride("Alpha", "");
    // None of these lookups created the local data folder.
    EXPECT_FALSE(fs::exists(pathLocalData));

    // A product name never reaches outside the user's folder.
    LogCapture capture;
    // '../Beta' is more than one path component, so it is refused before it can be joined onto the
    // user folder.
    EXPECT_FALSE(CProduct::GetUserSavesDirectory("../Beta", strDirectory));
    EXPECT_TRUE(capture.Has("Product name '../Beta' is not a single path component."));
}

TEST_F(CProductLoad, LayersFileFillsOnlyTheProductsLayers)
{
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    ASSERT_TRUE(spProduct->LoadProduct(0));
    LogCapture capture;
    // A missing layers file fails on its existence check.
    EXPECT_FALSE(spProduct->LoadLayersFile(Text(m_dir / "layers.xml")));
    EXPECT_TRUE(capture.Has("fs_exists(pathLayersFile) is false"));

    // The file describes HASH_A, a layer of the product, and HASH_B, which the product does not
    // have. Only the known layer gets its chunk, and no layer is created for HASH_B.
    const std::string strChunk = "  <chunk hash=\"" + std::string(64, 'c') + "\" size=\"3\" archive-size=\"4\"/>\n";
    m_dir.WriteFile("layers.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layers>\n"
                                  " <layer hash=\"" + HASH_A + "\">\n" + strChunk + " </layer>\n"
                                  " <layer hash=\"" + HASH_B + "\">\n" + strChunk + " </layer>\n"
                                  "</layers>\n");
    ASSERT_TRUE(spProduct->LoadLayersFile(Text(m_dir / "layers.xml")));
    ASSERT_TRUE(spProduct->GetLayerByHash(CKRString(HASH_A)));
    EXPECT_EQ(spProduct->GetLayerByHash(CKRString(HASH_A))->GetChunks().size(), 1u);
    EXPECT_FALSE(spProduct->GetLayerByHash(CKRString(HASH_B)));
}

TEST_F(CProductLoad, ASaveIsLoadedByHashOnlyFromAValidHash)
{
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    LogCapture capture;
    // LoadSavePlayableFromHash needs a loaded product, a hash that is not empty and a valid
    // content hash. The last input is 64 characters long (6 of "../../" plus 58 of HASH_S), so
    // only the content check can refuse it.
    EXPECT_FALSE(spProduct->LoadSavePlayableFromHash(CKRString(HASH_S)));
    EXPECT_TRUE(capture.Has("m_bIsLoaded is false"));
    ASSERT_TRUE(spProduct->LoadProduct(0));
    EXPECT_FALSE(spProduct->LoadSavePlayableFromHash(""));
    EXPECT_TRUE(capture.Has("!rStrPlayableHash.empty() is false"));
    EXPECT_FALSE(spProduct->LoadSavePlayableFromHash(CKRString("../../" + HASH_S.substr(6))));
    EXPECT_TRUE(capture.Has("IsValidContentHash(rStrPlayableHash.View()) is false"));
}

TEST_F(CProductLoad, ProductFolderSavesLoadWithTheProductOrWhenAHashNamesThem)
{
    SavesLocation location(4);
    WriteProductFile(PRODUCT_XML);
    // Under location 4 a save lives at .savelayers/<first 32 characters of its
    // hash>/product_save.xml in the product folder.
    const std::string strSaveDir = "Alpha/.savelayers/" + HASH_S.substr(0, 32);
    m_dir.WriteFile(strSaveDir + "/product_save.xml",
                    "<product name=\"Alpha\"><release version=\"1.0\">"
                    "<layer name=\"Saved\" hash=\"" + HASH_S + "\" size=\"0\"/>"
                    "<playable hash=\"" + HASH_S + "\" owner=\"me\" type=\"save\" name=\"Quick\" version=\"1\">"
                    "<layer name=\"Saved\"/></playable></release></product>");

    auto spWithSaves = NewProduct();
    ASSERT_TRUE(spWithSaves->LoadProduct(CProduct::LOAD_SAVES));
    EXPECT_TRUE(spWithSaves->AreSavesLoaded());
    // Loaded with LOAD_SAVES, the save is found by hash, and its layer's folder is the save's own
    // folder.
    const auto spSave = spWithSaves->GetPlayableByHash(CKRString(HASH_S));
    ASSERT_TRUE(spSave);
    EXPECT_EQ(spSave->GetLayers()[0]->GetLayer()->GetLayerDir().ToStdString(), (m_dir / strSaveDir).string());

    auto spWithoutSaves = NewProduct();
    ASSERT_TRUE(spWithoutSaves->LoadProduct(0));
    EXPECT_FALSE(spWithoutSaves->GetPlayableByHash(CKRString(HASH_S)));
    // Without saves loaded the product does not know the hash, but resolving a hash reference
    // loads the save from its folder on demand.
    const auto spRef = CPlayableRef_Hash::Create(CKRString(HASH_S));
    ASSERT_TRUE(spRef->Resolve(spWithoutSaves.get()));
    EXPECT_EQ(spRef->Resolve(spWithoutSaves.get())->GetName(), "Quick");

    // Saves kept elsewhere are never read from the product folder.
    CProduct::ms_eSavesLocation = 1;
    auto spElsewhere = NewProduct();
    ASSERT_TRUE(spElsewhere->LoadProduct(CProduct::LOAD_SAVES));
    EXPECT_FALSE(spRef->Resolve(spElsewhere.get()));
}

TEST_F(CProductLoad, AFailedWriteLeavesTheOldFile)
{
    // The product folder cannot be made below a regular file.
    m_dir.WriteFile("plain", "");
    auto spNoFolder = CProduct::CreateFromFile(Text(m_dir / "plain/Alpha/product.xml"));
    // This path lies below a regular file. The load can go on with an empty product, but the write
    // cannot create the product folder.
    ASSERT_TRUE(spNoFolder->LoadProduct(CProduct::LOAD_CONTINUE_ON_ERROR));
    spNoFolder->SetName("Alpha");
    ASSERT_EQ(spNoFolder->LockProductFile(), LOCK_ATTEMPT_LOCKED);
    LogCapture capture;
    EXPECT_FALSE(spNoFolder->WriteProductFile());
    EXPECT_TRUE(capture.Has("fs_create_directories(" + (m_dir / "plain/Alpha").string() + ") failed."));

    // The rename cannot replace a folder: the write fails and its temporary file goes.
    WriteProductFile(PRODUCT_XML);
    auto spProduct = NewProduct();
    ASSERT_EQ(spProduct->LockAndLoadProduct(0), LOCK_ATTEMPT_LOCKED);
    fs::remove(m_pathFile);
    // A folder named product.xml now stands where the file was, and it holds a file so it is not
    // empty. Renaming the temporary onto it fails.
    m_dir.WriteFile("Alpha/product.xml/keep", "");
    EXPECT_FALSE(spProduct->WriteProductFile());
    EXPECT_TRUE(capture.Has("Call fs_rename(pathTempFile, pathFullProductFilename) failed"));
    EXPECT_TRUE(capture.HasSubstring("Failed to rename from " + (m_dir / "Alpha/product-").string()));
    EXPECT_TRUE(fs::exists(m_dir / "Alpha/product.xml/keep"));
    // The temporary made for the failed rename is removed, and the folder in the way is left as it
    // was.
    EXPECT_EQ(CountFiles(m_dir / "Alpha", "product-"), 0);
}

TEST_F(CProductLoad, EmbeddedProductsAreReadWithoutTheSemaphoreAndNeverWritten)
{
    WriteProductFile(PRODUCT_XML);
    // Every call runs with the static flag set, and the flag is reset before any check runs, so it
    // is back to false for later tests.
    CProduct::ms_bEmbeddedMode = true;
    auto spProduct = NewProduct();
    LogCapture capture;
    const bool bLoaded = spProduct->LoadProduct(0);
    const bool bLocked = spProduct->LockProductFile() == LOCK_ATTEMPT_LOCKED;
    const bool bWritten = spProduct->WriteProductFile();
    CProduct::ms_bEmbeddedMode = false;

    EXPECT_TRUE(bLoaded);
    // Embedded mode gives the product no mutex and skips the parse log lines. LockProductFile
    // still reports locked, yet the write is refused by the embedded check.
    EXPECT_EQ(spProduct->GetProductMutex(), nullptr);
    EXPECT_EQ(spProduct->GetReleases().size(), 1u);
    EXPECT_FALSE(capture.Has("Parsing product file"));
    EXPECT_FALSE(capture.Has("Parsed product file"));
    EXPECT_TRUE(bLocked);
    EXPECT_FALSE(bWritten);
    EXPECT_TRUE(capture.Has("ms_bEmbeddedMode == false is false"));
    EXPECT_EQ(ReadFile(m_pathFile), PRODUCT_XML);
}
