/*
 * Drives CLibrarianChangePlan_AddSavePlayable end to end through a CContentLibrarian running in
 * this process on a temporary content folder. The fixture installs a product with one base layer
 * and one playable, and writes save folders under .TempSaveLayers as a game session would. A test
 * files an add-save petition and steps MainThreadUpdate, reading the status as a client would
 * after each pass. The tests check the move of the folder into .savelayers, the written
 * save-playable file, joins, blocking by held layer locks and a failed rename. They also check
 * that refused requests end without touching anything beyond a lock file and chunk lists.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "support/FaultyDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const PRODUCT = "Prod";

// Every line, level 7 included, while it lives.
class InfoLog
{
public:
    // Saves the Quillmoor channel's maximum output level before raising it, and the destructor
    // restores the saved value, so later tests see the old level.
    InfoLog() : m_nSaved(QUILLMOOR.GetMaxOutputLogLevel()) { QUILLMOOR.SetMaxOutputLogLevel(7); }
    ~InfoLog() { QUILLMOOR.SetMaxOutputLogLevel(m_nSaved); }

    LogCapture m_capture;

private:
    int m_nSaved;
};

// Maps each regular file below the folder, keyed by its path relative to it with forward slashes,
// to its contents. Two snapshots compare equal only when no file was added, removed or changed;
// folders themselves are not listed.
std::map<std::string, std::string> Listing(const fs::path& pathDir)
{
    std::map<std::string, std::string> mapFiles;
    for (const auto& rEntry : fs::recursive_directory_iterator(pathDir))
    {
        if (rEntry.is_regular_file())
            mapFiles[fs::relative(rEntry.path(), pathDir).generic_string()] = TempDir::ReadFile(rEntry.path());
    }
    return mapFiles;
}

// content/Prod holds an installed product with one layer and one standard playable using it; the
// librarian runs in this process and is stepped pass by pass.
class AddSave : public testing::Test
{
public:
    // The base layer's hash is taken from the staging folder before it is renamed into the product
    // folder under the hash's first 32 characters, and product.xml lists that layer. The running
    // playable's hash is read from the written product, and only then is the librarian made on the
    // content folder.
    AddSave()
    {
        m_dir.WriteFile("staging/bin/game", "game bytes");
        m_dir.WriteFile("staging/data.pak", "data");
        const MadeLayer base = ContentMaker::LayerFromFolder("base", m_dir / "staging");
        fs::create_directories(ProductDir());
        m_pathBaseLayer = ProductDir() / base.strHash.substr(0, 32);
        fs::rename(m_dir / "staging", m_pathBaseLayer);
        m_dir.WriteFile("content/Prod/product.xml", ContentMaker::ProductDocument(PRODUCT, "1.0", {base}));
        m_strRunningHash = InstalledPlayableHash();
        m_spLibrarian = CContentLibrarian::Create(CContentLocator(CKRString(Content().native())));
    }

    fs::path Content() const { return m_dir / "content"; }
    fs::path ProductDir() const { return Content() / PRODUCT; }
    fs::path SaveDir(const std::string& strName) const { return Content() / ".TempSaveLayers" / strName; }

    // Empty unless the installed product loads and has exactly one playable.
    std::string InstalledPlayableHash() const
    {
        const std::shared_ptr<CProduct> spProduct = LoadInstalled();
        CProduct::PlayableList vecPlayables;
        if (!spProduct || !spProduct->GetAllPlayables(vecPlayables) || vecPlayables.size() != 1)
            return std::string();
        return std::string(vecPlayables[0]->GetHash().View());
    }

    std::shared_ptr<CProduct> LoadInstalled() const
    {
        const std::shared_ptr<CProduct> spProduct =
            CProduct::CreateFromFile(CKRString((ProductDir() / "product.xml").native()));
        // Loaded with LOAD_SAVES, the same flag HoldLockOnLayerOf passes to the librarian.
        if (!spProduct || !spProduct->LoadProduct(CProduct::LOAD_SAVES))
            return nullptr;
        return spProduct;
    }

    // A save folder as a game session leaves it.
    fs::path WriteSave(const std::string& strName, const std::map<std::string, std::string>& mapFiles) const
    {
        fs::create_directories(SaveDir(strName));
        for (const auto& [strPath, strContent] : mapFiles)
            m_dir.WriteFile(fs::relative(SaveDir(strName), m_dir.Path()).string() + "/" + strPath, strContent);
        return SaveDir(strName);
    }

    CSavePlayableDesc Desc(const fs::path& pathSaveDir, const std::string& strSaveName = "First save") const
    {
        // Uses the installed playable's hash as the running one and the fixture's product name.
        return Desc(pathSaveDir.native(), m_strRunningHash, PRODUCT, strSaveName);
    }

    // A save playable descriptor for version 1.0 in slot1. The running hash fills both hash
    // arguments, and the base layer is the only layer listed.
    CSavePlayableDesc Desc(const std::string& strSaveDir, const std::string& strRunningHash,
                           const std::string& strProduct, const std::string& strSaveName) const
    {
        const CPlayableDesc objPlayable(CKRString(strProduct), CQMVersion(CKRString("1.0")), CKRString(),
                                        CKRString("tk"), PLAYABLE_TYPE_SAVE, CKRString("slot1"),
                                        CQMVersion(CKRString("1.0")));
        return CSavePlayableDesc(objPlayable, CKRString(), CKRString(strRunningHash), CKRString(strRunningHash),
                                 CKRString(strSaveDir), {CKRString(m_pathBaseLayer.native())}, CKRString("en"),
                                 CKRString(strSaveName), CKRString("A save"));
    }

    std::int32_t Petition(const CSavePlayableDesc& rDesc)
    {
        std::int32_t nToken = -1;
        // The librarian is handed a petition made with new. The token stays -1 if filing fails,
        // which the expectation records.
        EXPECT_TRUE(m_spLibrarian->AddPetition(&nToken, new CChangePetition_AddSavePlayable(rDesc)));
        return nToken;
    }

    // One pass of the main loop, then the petition's status as a client would read it.
    CChangePlanStatus Pass(std::int32_t nToken)
    {
        EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
        CChangePlanStatus objStatus;
        EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nToken, &objStatus));
        return objStatus;
    }

    CChangePlanStatus RunToEnd(std::int32_t nToken)
    {
        CChangePlanStatus objStatus;
        // At most five passes, stopping early at FINISHED or ERROR; a plan still working after
        // five is returned in its last state.
        for (int nPass = 0; nPass < 5; ++nPass)
        {
            objStatus = Pass(nToken);
            if (objStatus.GetState() == CHANGE_STATE_FINISHED || objStatus.GetState() == CHANGE_STATE_ERROR)
                break;
        }
        return objStatus;
    }

    // A lock of that type, held by the test, on the layer the files would make.
    std::shared_ptr<CLibrarianLayerLock> HoldLockOnLayerOf(const fs::path& pathSaveDir, LayerLockType eType)
    {
        // Hashes the folder as the plan would, so the lock names the layer the plan later asks
        // for.
        const MadeLayer layer = ContentMaker::LayerFromFolder("save", pathSaveDir);
        std::shared_ptr<CLibrarianProduct> spLibrarianProduct;
        if (!m_spLibrarian->LoadProduct(spLibrarianProduct, CKRString(PRODUCT), CProduct::LOAD_SAVES))
            return nullptr;
        // Kept in the fixture so the product outlives this call along with the lock it hands out.
        m_spHeldProduct = spLibrarianProduct;
        const std::shared_ptr<CLayer> spLayer = CLayer::Create(CKRString(pathSaveDir.native()),
                                                               CKRString(layer.strHash));
        return spLibrarianProduct->AcquireLayerLock(eType, CNamedLayer::Create(CKRString(layer.strHash), spLayer));
    }

protected:
    TempDir m_dir;
    fs::path m_pathBaseLayer;
    std::string m_strRunningHash;
    std::shared_ptr<CContentLibrarian> m_spLibrarian;
    std::shared_ptr<CLibrarianProduct> m_spHeldProduct;
};

// 64 characters of lowercase hex, the form the new playable hash is expected to take.
bool IsLowerHex64(const std::string& strText)
{
    return strText.size() == 64 && strText.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(AddSave, TurnsTheSaveFolderIntoANewSavePlayable)
{
    // One of the two files sits in a subfolder, so the move is checked to keep structure.
    const std::map<std::string, std::string> mapFiles {{"slot.sav", "progress"}, {"maps/town.dat", "town"}};
    const fs::path pathSave = WriteSave("temp_save_layer_1", mapFiles);
    const std::string strLayerHash = ContentMaker::LayerFromFolder("save", pathSave).strHash;
    InfoLog log;

    const std::int32_t nToken = Petition(Desc(pathSave));
    const CChangePlanStatus objStatus = RunToEnd(nToken);

    ASSERT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState()) << log.m_capture.Dump();
    // The playable file is named after the full new hash, save-playable-<hash>.xml, in the product
    // folder, and its path is reported in the status.
    const std::string strNewHash(objStatus.GetNewPlayableHash().View());
    EXPECT_TRUE(IsLowerHex64(strNewHash)) << strNewHash;
    const fs::path pathSavePlayable = ProductDir() / ("save-playable-" + strNewHash + ".xml");
    EXPECT_EQ(pathSavePlayable.native(), std::string(objStatus.GetNewPlayablePath().View()));
    EXPECT_TRUE(fs::is_regular_file(pathSavePlayable));
    EXPECT_TRUE(log.m_capture.Has("Writing save playable product to: " + pathSavePlayable.native()));

    // The folder moved whole into the product folder, where the product files its saves.
    EXPECT_FALSE(fs::exists(pathSave));
    // The layer lands in .savelayers under the product, in a folder named by the first 32
    // characters of the new playable hash.
    const fs::path pathLayer = ProductDir() / ".savelayers" / strNewHash.substr(0, 32);
    for (const auto& [strPath, strContent] : mapFiles)
        EXPECT_EQ(strContent, TempDir::ReadFile(pathLayer / strPath)) << strPath;

    // Reloading from disk shows the new save playable, the layer under the hash computed before
    // the move, and the running playable still in place.
    const std::shared_ptr<CProduct> spInstalled = LoadInstalled();
    ASSERT_NE(nullptr, spInstalled);
    const std::shared_ptr<CPlayable> spSave = spInstalled->GetPlayableByHash(CKRString(strNewHash));
    ASSERT_NE(nullptr, spSave);
    EXPECT_EQ(PLAYABLE_TYPE_SAVE, spSave->GetType());
    EXPECT_NE(nullptr, spInstalled->GetLayerByHash(CKRString(strLayerHash)));
    EXPECT_NE(nullptr, spInstalled->GetPlayableByHash(CKRString(m_strRunningHash)));

    // A later petition for the same folder joins the finished plan and adds nothing.
    const std::int32_t nAgain = Petition(Desc(pathSave));
    const CChangePlanStatus objAgain = Pass(nAgain);
    EXPECT_EQ(CHANGE_STATE_FINISHED, objAgain.GetState());
    EXPECT_EQ(objStatus.GetNewPlayableHash(), objAgain.GetNewPlayableHash());
    EXPECT_EQ(objStatus.GetNewPlayablePath(), objAgain.GetNewPlayablePath());
    // Only one add-save plan exists, so the second petition made none.
    EXPECT_EQ(1u, m_spLibrarian->GetChangePlans(CHANGE_PLAN_TYPE_ADD_SAVE).size());
}

TEST_F(AddSave, EachSaveFolderGetsItsOwnPlanAndPlayable)
{
    const fs::path pathFirst = WriteSave("temp_save_layer_1", {{"slot.sav", "first"}});
    const fs::path pathSecond = WriteSave("temp_save_layer_2", {{"slot.sav", "second"}});

    // Both petitions are filed before either runs, yet each folder gets its own plan and a
    // distinct playable.
    const std::int32_t nFirst = Petition(Desc(pathFirst));
    const std::int32_t nSecond = Petition(Desc(pathSecond));
    const CChangePlanStatus objFirst = RunToEnd(nFirst);
    const CChangePlanStatus objSecond = RunToEnd(nSecond);

    ASSERT_EQ(CHANGE_STATE_FINISHED, objFirst.GetState());
    ASSERT_EQ(CHANGE_STATE_FINISHED, objSecond.GetState());
    EXPECT_EQ(2u, m_spLibrarian->GetChangePlans(CHANGE_PLAN_TYPE_ADD_SAVE).size());
    EXPECT_NE(objFirst.GetNewPlayableHash(), objSecond.GetNewPlayableHash());
    const std::shared_ptr<CProduct> spInstalled = LoadInstalled();
    ASSERT_NE(nullptr, spInstalled);
    EXPECT_NE(nullptr, spInstalled->GetPlayableByHash(objFirst.GetNewPlayableHash()));
    EXPECT_NE(nullptr, spInstalled->GetPlayableByHash(objSecond.GetNewPlayableHash()));
}

TEST_F(AddSave, ContentThatIsInstalledAlreadyOnlyRemovesTheSaveFolder)
{
    const fs::path pathSave = WriteSave("temp_save_layer_1", {{"slot.sav", "same"}});
    // The product lists a layer of the very same files, in the folder its hash names.
    const MadeLayer same = ContentMaker::LayerFromFolder("same", pathSave);
    const fs::path pathLayer = ProductDir() / same.strHash.substr(0, 32);
    fs::copy(pathSave, pathLayer, fs::copy_options::recursive);
    const MadeLayer base = ContentMaker::LayerFromFolder("base", m_pathBaseLayer);
    // product.xml is removed and written again listing both layers, and the running hash is read
    // again since the product document changed.
    fs::remove(ProductDir() / "product.xml");
    m_dir.WriteFile("content/Prod/product.xml", ContentMaker::ProductDocument(PRODUCT, "1.0", {base, same}));
    m_strRunningHash = InstalledPlayableHash();
    InfoLog log;

    const CChangePlanStatus objStatus = RunToEnd(Petition(Desc(pathSave)));

    ASSERT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState()) << log.m_capture.Dump();
    // The plan logs that the destination exists and removes the save folder instead of moving it,
    // yet still writes a playable file.
    EXPECT_TRUE(log.m_capture.Has("Destination layer directory already exists: " + pathLayer.native()));
    EXPECT_TRUE(log.m_capture.Has("        Removing temp save layer directory: " + pathSave.native()));
    EXPECT_FALSE(fs::exists(pathSave));
    EXPECT_TRUE(fs::is_regular_file(std::string(objStatus.GetNewPlayablePath().View())));
}

TEST_F(AddSave, WaitsBlockedWhileAnotherHoldsTheLayer)
{
    const fs::path pathSave = WriteSave("temp_save_layer_1", {{"slot.sav", "progress"}});
    // A PLAY lock held by the test on the very layer the save would become.
    std::shared_ptr<CLibrarianLayerLock> spHeld = HoldLockOnLayerOf(pathSave, LAYER_LOCK_TYPE_PLAY);
    ASSERT_NE(nullptr, spHeld);
    ASSERT_TRUE(spHeld->IsLocked());

    const std::int32_t nToken = Petition(Desc(pathSave));
    // Two passes in a row stay blocked with only PLAY in the blocking set, and the save folder is
    // left in place.
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        const CChangePlanStatus objStatus = Pass(nToken);
        EXPECT_EQ(CHANGE_STATE_BLOCKED, objStatus.GetState());
        EXPECT_EQ(BLOCKED_BY_LAYER_LOCKS, objStatus.GetBlockedReason());
        EXPECT_EQ(CChangePlanStatus::LockTypeSet {LAYER_LOCK_TYPE_PLAY}, objStatus.GetBlockedByLocks());
        EXPECT_TRUE(fs::exists(pathSave / "slot.sav"));
    }

    // Dropping the test's lock lets the next single pass finish and move the folder.
    spHeld.reset();
    const CChangePlanStatus objStatus = Pass(nToken);
    EXPECT_EQ(CHANGE_STATE_FINISHED, objStatus.GetState());
    EXPECT_FALSE(fs::exists(pathSave));
}

TEST_F(AddSave, AFailedMoveLeavesTheSaveFolderAndEndsInError)
{
    const fs::path pathSave = WriteSave("temp_save_layer_1", {{"slot.sav", "progress"}});
    const fs::path pathLayer = ProductDir() / ContentMaker::LayerFromFolder("save", pathSave).strHash.substr(0, 32);
    std::shared_ptr<CLibrarianLayerLock> spHeld = HoldLockOnLayerOf(pathSave, LAYER_LOCK_TYPE_PLAY);
    ASSERT_NE(nullptr, spHeld);
    const std::int32_t nToken = Petition(Desc(pathSave));
    // One blocked pass comes first, so the pass that fails is the one in which the lock is
    // granted.
    ASSERT_EQ(CHANGE_STATE_BLOCKED, Pass(nToken).GetState());
    spHeld.reset();
    LogCapture capture;

    FaultyDisk disk;
    // Once the lock is granted, moving the folder is the pass's first rename.
    disk.FailNth(FaultyDisk::RENAME, 1, EXDEV);
    const CChangePlanStatus objStatus = Pass(nToken);

    // The failed rename ends the plan in ERROR and logs both paths. It leaves the save folder
    // whole and makes no layer folder.
    EXPECT_EQ(CHANGE_STATE_ERROR, objStatus.GetState());
    EXPECT_TRUE(capture.Has("Failed to rename from: " + pathSave.native())) << capture.Dump();
    EXPECT_TRUE(capture.Has("                   to: " + pathLayer.native()));
    EXPECT_TRUE(fs::exists(pathSave / "slot.sav"));
    EXPECT_FALSE(fs::exists(pathLayer));
}

// Requests that must fail before anything is moved, removed or written: only the librarian's
// product lock file and the layer's own file list, inside the save folder, may appear.
struct RefusedCase
{
    const char* szName;
    // Gives the petition's descriptor for a fixture whose good save folder is given.
    std::function<CSavePlayableDesc(const AddSave&, const fs::path&)> fnDesc;
    const char* szLine; // a line that names why
    // False when the petition is refused before any plan is made.
    bool bPlanMade = true;
};

void PrintTo(const RefusedCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.szName;
}

class AddSaveRefusal : public AddSave, public testing::WithParamInterface<RefusedCase>
{
};

// Each case breaks one precondition: an empty save folder, a running hash no installed playable
// has, a folder outside .TempSaveLayers, a folder holding a link, and a product name with a path
// separator. The last is refused before any plan exists.
const RefusedCase REFUSED_CASES[] = {
    {"EmptyFolder",
     [](const AddSave& r, const fs::path&) {
         fs::create_directories(r.SaveDir("empty"));
         return r.Desc(r.SaveDir("empty"));
     },
     "Directory had no files to create chunk from: "},
    {"UnknownRunningPlayable",
     [](const AddSave& r, const fs::path& rPathSave) {
         // 64 'a' characters: shaped like a hash but matching no installed playable.
         return r.Desc(rPathSave.native(), std::string(64, 'a'), PRODUCT,
                                                           "First save");
     },
     "spRunningPlayable is NULL"},
    {"FolderOutsideTheSaveLayersFolder",
     [](const AddSave& r, const fs::path& rPathSave) {
         // Copies the save folder's files into content/outside, beside .TempSaveLayers rather than
         // inside it.
         const fs::path pathOutside = rPathSave.parent_path().parent_path() / "outside";
         fs::create_directories(pathOutside);
         fs::copy(rPathSave, pathOutside, fs::copy_options::recursive);
         return r.Desc(pathOutside);
     },
     "is not a folder directly inside"},
    {"FolderHoldingALink",
     [](const AddSave& r, const fs::path& rPathSave) {
         fs::create_symlink(r.ProductDir() / "product.xml", rPathSave / "link.sav");
         return r.Desc(rPathSave);
     },
     "which is neither a regular file nor a folder"},
    {"ProductNameThatIsNoPathComponent",
     [](const AddSave& r, const fs::path& rPathSave) {
         return r.Desc(rPathSave.native(), "", "../Prod", "First save");
     },
     "Product name '../Prod' is not a single path component.", false},
};

TEST_P(AddSaveRefusal, EndsInErrorTouchingNothing)
{
    const fs::path pathSave = WriteSave("temp_save_layer_1", {{"slot.sav", "progress"}});
    const CSavePlayableDesc objDesc = GetParam().fnDesc(*this, pathSave);
    // The snapshot is taken after the case's setup, so only what the petition does is compared.
    const std::map<std::string, std::string> mapContentBefore = Listing(Content());
    LogCapture capture;

    const CChangePlanStatus objStatus = RunToEnd(Petition(objDesc));

    // Without a plan the petition never gets further than its first state.
    EXPECT_EQ(GetParam().bPlanMade ? CHANGE_STATE_ERROR : CHANGE_STATE_UNKNOWN, objStatus.GetState());
    EXPECT_TRUE(capture.HasSubstring(GetParam().szLine)) << capture.Dump();
    // Only the layer's own file list may appear, inside the save folder it describes.
    std::map<std::string, std::string> mapContentAfter = Listing(Content());
    // The product folder's librarian lock file is the other addition allowed.
    std::erase_if(mapContentAfter, [](const auto& rEntry) {
        return (rEntry.first.starts_with(".TempSaveLayers/") && rEntry.first.ends_with("/chunks.xml")) ||
               rEntry.first == std::string(PRODUCT) + "/" + SZ_LIBRARIAN_LOCK_FILE;
    });
    EXPECT_EQ(mapContentBefore, mapContentAfter);
}

INSTANTIATE_TEST_SUITE_P(Requests, AddSaveRefusal, testing::ValuesIn(REFUSED_CASES),
                         [](const testing::TestParamInfo<RefusedCase>& rInfo) { return std::string(rInfo.param.szName); });

TEST_F(AddSave, TheSameSaveTwiceFromTwoFoldersFailsTheSecondBeforeItMoves)
{
    const fs::path pathFirst = WriteSave("temp_save_layer_1", {{"slot.sav", "same"}});
    const fs::path pathSecond = WriteSave("temp_save_layer_2", {{"slot.sav", "same"}});
    // The first folder finishes and writes its playable file. The second, with the same contents,
    // is refused because that file already exists, and its folder keeps its data.
    const CChangePlanStatus objFirst = RunToEnd(Petition(Desc(pathFirst)));
    ASSERT_EQ(CHANGE_STATE_FINISHED, objFirst.GetState());
    LogCapture capture;

    const CChangePlanStatus objSecond = RunToEnd(Petition(Desc(pathSecond)));

    EXPECT_EQ(CHANGE_STATE_ERROR, objSecond.GetState());
    EXPECT_TRUE(capture.Has("File '" + std::string(objFirst.GetNewPlayablePath().View()) + "' already exists."))
        << capture.Dump();
    EXPECT_EQ("same", TempDir::ReadFile(pathSecond / "slot.sav"));
}

} // namespace
