// Where a save ends up: beside the product, in the user's saves folder, in a folder of its own.
// (Through the librarian: CPocketOperSaveInContentWarehouse_test.cpp.)
#include "quillmoor/pocket/CPocketOperSave.h"

#include "SaveFixture.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocketOperSaveInUserDir.h"
#include "quillmoor/pocket/GenerateGUID.h"
#include "support/InstalledRealDisk.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>

using namespace savetest;

namespace {

boost::posix_time::ptime FixedTime()
{
    return boost::posix_time::ptime(boost::gregorian::date(2026, 12, 15), boost::posix_time::time_duration(8, 30, 12));
}

boost::posix_time::ptime FixedTimeWithMicroseconds()
{
    return FixedTime() + boost::posix_time::microseconds(123);
}

std::uint64_t FixedSeconds()
{
    return 1800000000;
}

// The cast is unchecked; it holds because every operation these tests hold comes from a save or
// from a class derived from a save.
CPocketOperSave* AsSave(const OperationHold& rHold)
{
    return static_cast<CPocketOperSave*>(rHold.pOperation);
}

// Copies the string's view into a std::string so it can be compared with literals and streamed
// into gtest messages.
std::string Text(const CKRString& str)
{
    return std::string(str.View());
}

using SaveInProductSubDirectory = SaveFixture;

TEST_F(SaveInProductSubDirectory, TheSaveLandsInSaveLayersUnderItsHash)
{
    // Location 4 places the save in a folder below the product's own folder.
    MakePocket(4);
    const std::string strProductXML = TempDir::ReadFile(ProductFile());
    InfoLog log;
    OperationHold hold(SaveAndWait());
    ASSERT_NE(nullptr, hold.pOperation);
    ASSERT_EQ(OPER_STATUS_FINISHED, hold.pOperation->GetStatus()) << log.m_capture.Dump();
    EXPECT_EQ(SAVE_SUCCEEDED, LastResult());
    // The hash is 64 lower-case hex characters, and only its first 32 name the final folder: a
    // hash "0123…" of 64 characters lands in ".savelayers/0123…" (32 characters).
    const std::string strHash = Text(AsSave(hold)->GetNewPlayableHash());
    ASSERT_TRUE(IsLowerHex64(strHash)) << strHash;
    const fs::path pathSave = ProductDir() / ".savelayers" / strHash.substr(0, 32);
    EXPECT_EQ(pathSave.native(), Text(AsSave(hold)->GetNewPlayablePath()));
    const auto mapFiles = Listing(pathSave);
    EXPECT_EQ(3u, mapFiles.size());
    EXPECT_EQ(1u, mapFiles.count("chunks.xml"));
    EXPECT_EQ("saved game\n", mapFiles.at("save.dat"));
    EXPECT_EQ(1u, mapFiles.count("product_save.xml"));
    // After the rename the temporary folder is empty again, so the layer was moved, not copied.
    EXPECT_TRUE(Listing(ProductDir() / ".tempsavelayers").empty());
    // The product file is byte for byte unchanged: the save's description goes into
    // "product_save.xml" beside the layer, not into product.xml.
    EXPECT_EQ(strProductXML, TempDir::ReadFile(ProductFile()));

    // A fresh product read from disk must find the save by its hash, which proves that what was
    // written can be loaded.
    const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(CKRString(ProductFile().native()));
    ASSERT_TRUE(spProduct->LoadProduct(0));
    ASSERT_TRUE(spProduct->LoadSavePlayableFromHash(CKRString(strHash))) << log.m_capture.Dump();
    const std::shared_ptr<CPlayable> spSave = spProduct->GetPlayableByHash(CKRString(strHash));
    ASSERT_TRUE(spSave);
    EXPECT_EQ(PLAYABLE_TYPE_SAVE, spSave->GetType());
    EXPECT_EQ("Slot", Text(spSave->GetName()));
    // The save points back to the playable that was running when it was made.
    EXPECT_EQ(m_strRunningHash, Text(spSave->GetSavedFromPlayableHash()));
    EXPECT_EQ("saved", Text(spSave->GetParameters()));
}

// A save never lands on a folder that is there already, empty or not; that folder stays as it was.
TEST_F(SaveInProductSubDirectory, AnExistingFinalFolderFailsTheSave)
{
    // With the version clock fixed, each save here gets the same version and, as the test expects,
    // the same hash and final folder, so the second save collides with the first.
    CPocketOperSave::SetVersionClock(FixedTime);
    MakePocket(4);
    OperationHold first(SaveAndWait());
    ASSERT_EQ(OPER_STATUS_FINISHED, first.pOperation->GetStatus());
    const fs::path pathFinal(AsSave(first)->GetNewPlayablePath().View());
    // The first round meets the first save's files still in place; the second round meets the same
    // folder emptied. Both must fail.
    for (const bool bEmpty : {false, true})
    {
        if (bEmpty)
        {
            fs::remove_all(pathFinal);
            fs::create_directory(pathFinal);
        }
        const auto mapBefore = Listing(pathFinal);
        LogCapture capture;
        OperationHold again(SaveAndWait());
        EXPECT_EQ(OPER_STATUS_FAILED, again.pOperation->GetStatus()) << bEmpty;
        EXPECT_EQ(SAVE_FAILED, LastResult());
        // The move from the temporary folder is a rename that refuses to replace the existing
        // folder; the log names that call and the destination path.
        EXPECT_TRUE(capture.Has("Call fs_rename(pathTempLayerDir, pathDestLayerDir) failed")) << capture.Dump();
        EXPECT_TRUE(capture.Has("                   to: " + pathFinal.native()));
        EXPECT_EQ(mapBefore, Listing(pathFinal));
        EXPECT_TRUE(fs::is_directory(pathFinal));
        // On failure the temporary folder is removed, and what it held survives only in the export
        // checked below.
        EXPECT_FALSE(fs::exists(fs::path(AsSave(again)->GetTempSaveLayer().View())));
        // The export holds the save's files and its description.
        EXPECT_GT(fs::file_size(FailedSaveFile()), 0u);
    }
}

TEST_F(SaveInProductSubDirectory, AnExtensionThatWroteNothingFailsAtTheLayer)
{
    for (const int nLocation : {2, 3, 4})
    {
        MakePocket(nLocation);
        // The extension reports success but leaves its folder empty, so for every location making
        // the layer's chunks finds no files.
        X().bSaveWritesFile = false;
        LogCapture capture;
        OperationHold hold(SaveAndWait());
        EXPECT_EQ(OPER_STATUS_FAILED, hold.pOperation->GetStatus()) << nLocation;
        EXPECT_TRUE(capture.HasSubstring("spLayer")) << nLocation << capture.Dump();
        EXPECT_TRUE(capture.HasSubstring("Directory had no files to create chunk from: ")) << nLocation;
        EXPECT_FALSE(fs::exists(fs::path(AsSave(hold)->GetTempSaveLayer().View()))) << nLocation;
    }
}

// F5's writers refuse an empty locale key: the save fails before anything moves.
TEST_F(SaveInProductSubDirectory, APocketWithoutALocaleNameFails)
{
    MakePocket(4);
    // The same running playable is kept, but under an empty locale name.
    ReplacePocket(CPlayableRef_Hash::Create(CKRString(m_strRunningHash)), "");
    OperationHold hold(SaveAndWait());
    EXPECT_EQ(OPER_STATUS_FAILED, hold.pOperation->GetStatus());
    EXPECT_FALSE(fs::exists(ProductDir() / ".savelayers" / "x"));
    EXPECT_TRUE(Listing(ProductDir() / ".tempsavelayers").empty());
}

// The user-directory strategy's own operations, for the cases a pocket does not bring about.
class UserDirSave : public CPocketOperSaveInUserDir
{
public:
    // A save ID of -1 keeps the extension from being told of the outcome (see the save-ID test in
    // the operation tests). nMaxAutoSaves 0 turns pruning off, as the "no maximum" prune case
    // shows.
    UserDirSave(const CRefPtr<CPocket>& spPocket, const std::string& strName, std::int32_t nMaxAutoSaves = 0)
        : CPocketOperSaveInUserDir(spPocket, PLAYABLE_TYPE_AUTO_SAVE, CKRString(strName), CKRString("d"), -1,
                                   nMaxAutoSaves)
    {
    }
    using CPocketOperSave::GenerateSaveLayerDir;
    using CPocketOperSave::RemoveOldAutoSaves;
    // Answers busy this many times first.
    int m_nBusyTurns = 0;
    // Exposes the protected step counter so a test can see which step comes next.
    std::int32_t GetState() const { return m_nSaveState; }

protected:
    // Each call while m_nBusyTurns is above zero answers busy and counts down. Because the
    // decrement comes after the test, a value of 1 gives exactly one busy answer; every later call
    // goes to the real loader.
    LockAttemptResult LoadProductForWritingSave(const CKRString& strProductFile,
                                                std::shared_ptr<CProduct>& rspProduct) override
    {
        if (m_nBusyTurns-- > 0)
            return LOCK_ATTEMPT_BUSY;
        return CPocketOperSaveInUserDir::LoadProductForWritingSave(strProductFile, rspProduct);
    }
};

using SaveInUserDir = SaveFixture;

struct NameCase
{
    const char* szSaveName;
    std::vector<std::string> vecExisting;
    const char* szFolder; // null: a GUID text
};

TEST_F(SaveInUserDir, TheSaveNameNamesTheFolder)
{
    // Characters a folder name cannot hold become '_'; the text from '~' on is dropped; a name
    // that is taken gets " (n)" with the next free n, so "Auto" beside "Auto" and "Auto (1)" gives
    // "Auto (2)". A name left empty, such as "~2012" or "", gives a GUID instead.
    const NameCase aCases[] = {
        {"Level 3: Boss?", {}, "Level 3_ Boss_"},
        {"a/b\\c*d\"e<f>g|h", {}, "a_b_c_d_e_f_g_h"},
        {"Auto~2012", {}, "Auto"},
        {"Auto", {"Auto", "Auto (1)"}, "Auto (2)"},
        {"Auto~x", {"Auto"}, "Auto (1)"},
        {"~2012", {}, nullptr},
        {"", {}, nullptr},
    };
    MakePocket(2);
    // An upper-case GUID of version 4, with the variant digit 8, 9, A or B.
    const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const NameCase& rCase : aCases)
    {
        // Each case starts from an empty saves folder, so folders left by earlier cases do not
        // shift the " (n)" numbering.
        fs::remove_all(UserSaves());
        for (const std::string& strExisting : rCase.vecExisting)
            fs::create_directories(UserSaves() / strExisting);
        auto* pOperation = new UserDirSave(m_spPocket, rCase.szSaveName);
        OperationHold hold(pOperation);
        CKRString strDir;
        // The folder is made as well as named, as the is_directory check below confirms.
        ASSERT_TRUE(pOperation->GenerateSaveLayerDir(strDir)) << rCase.szSaveName;
        const fs::path pathDir(strDir.View());
        EXPECT_EQ(UserSaves().native(), pathDir.parent_path().native()) << rCase.szSaveName;
        EXPECT_TRUE(fs::is_directory(pathDir));
        if (rCase.szFolder)
        {
            EXPECT_EQ(rCase.szFolder, pathDir.filename().native()) << rCase.szSaveName;
        }
        else
        {
            EXPECT_TRUE(std::regex_match(pathDir.filename().native(), guid)) << pathDir;
        }
    }
}

// A playable that is not a save starts a new name; a save of that save carries it on, points
// back to the first playable and takes its parameters. Each is written to the user's saves.
TEST_F(SaveInUserDir, NamesAndSavedFromFollowTheRunningPlayable)
{
    MakePocket(2);
    InfoLog log;
    OperationHold first(SaveAndWait(PLAYABLE_TYPE_SAVE, "First"));
    ASSERT_EQ(OPER_STATUS_FINISHED, first.pOperation->GetStatus()) << log.m_capture.Dump();
    EXPECT_EQ(SAVE_SUCCEEDED, LastResult());
    const std::string strFirst = Text(AsSave(first)->GetNewPlayableHash());
    EXPECT_TRUE(IsLowerHex64(strFirst));
    // A save in the user's folder has a hash but no playable path.
    EXPECT_TRUE(AsSave(first)->GetNewPlayablePath().empty());
    EXPECT_TRUE(fs::is_regular_file(UserSaves() / "First" / "save.dat"));
    EXPECT_TRUE(log.m_capture.Has("----- Saving Playable -----"));
    EXPECT_TRUE(log.m_capture.Has("Playable Params:  saved"));
    EXPECT_TRUE(log.m_capture.Has("Saves written to disk."));

    // The second pocket runs the first save, found by name: the user's saves carry no hash.
    const std::shared_ptr<CProduct> spLoaded = CProduct::CreateFromFile(CKRString(ProductFile().native()));
    // LOAD_SAVES makes the reader pick up the saves kept in the user's folder, where the first
    // save was written.
    ASSERT_TRUE(spLoaded->LoadProduct(CProduct::LOAD_SAVES));
    CProduct::PlayableList vecPlayables;
    ASSERT_TRUE(spLoaded->GetAllPlayables(vecPlayables));
    std::shared_ptr<CPlayable> spLoadedFirst;
    for (const auto& sp : vecPlayables)
        if (sp->GetType() == PLAYABLE_TYPE_SAVE)
            spLoadedFirst = sp;
    ASSERT_TRUE(spLoadedFirst);
    // The second pocket runs the first save rather than the standard playable.
    ReplacePocket(spLoadedFirst->CreateRef(), "en");
    X().szSaveParams = "other";
    OperationHold second(SaveAndWait(PLAYABLE_TYPE_SAVE, "Second"));
    ASSERT_EQ(OPER_STATUS_FINISHED, second.pOperation->GetStatus()) << log.m_capture.Dump();

    const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(CKRString(ProductFile().native()));
    ASSERT_TRUE(spProduct->LoadProduct(CProduct::LOAD_SAVES));
    vecPlayables.clear();
    ASSERT_TRUE(spProduct->GetAllPlayables(vecPlayables));
    std::shared_ptr<CPlayable> spFirst;
    std::shared_ptr<CPlayable> spSecond;
    for (const auto& sp : vecPlayables)
        if (sp->GetType() == PLAYABLE_TYPE_SAVE)
            (sp->GetVersion() == spLoadedFirst->GetVersion() ? spFirst : spSecond) = sp;
    ASSERT_TRUE(spFirst && spSecond) << log.m_capture.Dump();
    // The first save's name is a GUID because the playable it was made from was not a save.
    EXPECT_TRUE(std::regex_match(Text(spFirst->GetName()), std::regex("[0-9A-F-]{36}")));
    EXPECT_EQ(spFirst->GetName(), spSecond->GetName());
    EXPECT_EQ("saved", Text(spFirst->GetParameters()));
    // Both saves point back to the standard playable, not the second to the first.
    EXPECT_EQ(ContentMaker::PlayableHash(PRODUCT, "1.0"), Text(spFirst->GetSavedFromPlayableHash()));
    EXPECT_EQ(ContentMaker::PlayableHash(PRODUCT, "1.0"), Text(spSecond->GetSavedFromPlayableHash()));
    EXPECT_EQ("", Text(spSecond->GetParameters()));
}

// Within one tick of the clock a second save of a playable would name the same playable as the
// first: release, owner, type, name and version. (The user's saves come back without their
// owner, so the first one stands in the product file here.)
TEST_F(SaveInUserDir, ASaveNamingAPlayableThereAlreadyIsRefused)
{
    CPocketOperSave::SetVersionClock(FixedTime);
    SetGUIDClock(FixedSeconds);
    // The reader is made to keep saves outside the product, so the playable inserted below is
    // read; the old value is put back at 404.
    const bool bSkipped = CProductXMLParser::ms_bSkipSavesOutsideProduct;
    CProductXMLParser::ms_bSkipSavesOutsideProduct = false;
    std::string strProduct = TempDir::ReadFile(ProductFile());
    // Owner "tk", type save, a GUID name drawn from the fixed GUID clock, and the version the
    // fixed version clock produces: the playable this save would name.
    const std::string strSave = "    <playable hash=\"" + std::string(64, 'a') +
                                "\" owner=\"tk\" type=\"save\" name=\"" + Text(GenerateGUID()) +
                                "\" version=\"20261215T083012\">\n      <layer name=\"base\"/>\n" + "    </playable>\n";
    // Inserted just before the release closes, so it belongs to that release.
    strProduct.insert(strProduct.find("  </release>"), strSave);
    m_dir.WriteFile("content/Prod/product.xml", strProduct);
    MakePocket(2);
    LogCapture capture;
    OperationHold hold(SaveAndWait(PLAYABLE_TYPE_SAVE, "Two"));
    // Both globals are restored straight after the save, before any check, so they do not carry
    // into later tests.
    SetGUIDClock(nullptr);
    CProductXMLParser::ms_bSkipSavesOutsideProduct = bSkipped;
    EXPECT_EQ(OPER_STATUS_FAILED, hold.pOperation->GetStatus());
    // Resolving the new playable's reference fails because the product already holds one with the
    // same identity, and nothing is written for "Two".
    EXPECT_TRUE(capture.Has("spPlayableRef->Resolve(spProduct.get()) == 0 is false")) << capture.Dump();
    EXPECT_FALSE(fs::exists(UserSaves() / "Two"));
}

TEST_F(SaveInUserDir, ABusyProductIsTriedAgainOnTheNextTurnWithoutALine)
{
    MakePocket(2);
    auto* pOperation = new UserDirSave(m_spPocket, "Busy");
    OperationHold hold(pOperation);
    pOperation->m_nBusyTurns = 1;
    // The first two turns are step 0, which makes the folder, and step 1, which follows the
    // extension; afterwards the product comes next (state 2).
    ASSERT_TRUE(pOperation->Perform());
    ASSERT_TRUE(pOperation->Perform());
    ASSERT_EQ(2, pOperation->GetState());
    LogCapture capture;
    // The busy answer keeps the operation pending and logs nothing, and the next turn writes the
    // save.
    EXPECT_TRUE(pOperation->Perform());
    EXPECT_EQ(OPER_STATUS_PENDING, pOperation->GetStatus());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    EXPECT_TRUE(pOperation->Perform());
    EXPECT_EQ(OPER_STATUS_FINISHED, pOperation->GetStatus());
}

TEST(SaveVersionText, IsISOBasicWithMicrosecondsWhenNotZero)
{
    CPocketOperSave::SetVersionClock(FixedTime);
    EXPECT_EQ("20261215T083012", Text(CPocketOperSave::MakeVersionText()));
    CPocketOperSave::SetVersionClock(FixedTimeWithMicroseconds);
    EXPECT_EQ("20261215T083012.000123", Text(CPocketOperSave::MakeVersionText()));
    // A null clock brings back the real time, whose text matches either form.
    CPocketOperSave::SetVersionClock(nullptr);
    EXPECT_TRUE(
        std::regex_match(Text(CPocketOperSave::MakeVersionText()), std::regex("[0-9]{8}T[0-9]{6}(\\.[0-9]{6})?")));
}

struct PruneCase
{
    const char* szName;
    std::int32_t nMax;
    int nRunning;              // index of the running playable among the auto-saves, -1 for the standard one
    std::vector<bool> vecKept; // per auto-save t1..t4, then the new one
    bool bKeptLine;
    int nUntimed = -1; // index of an auto-save left without a creation time
};

// Auto-saves t1 < t2 < t3 < t4 and a new one, in a release that also holds the standard playable.
TEST_F(SaveInUserDir, OldAutoSavesArePruned)
{
    // "two kept": max 2 keeps t4 and the new one. "running kept": the running t3 stays besides
    // those two, and a line says so. "untimed": t1 has no time and sorts as newest, so with max 2
    // t1 and the new one stay and t4 goes.
    const PruneCase aCases[] = {
        {"two kept", 2, -1, {false, false, false, true, true}, false},
        {"running kept", 2, 2, {false, false, true, true, true}, true},
        {"no maximum", 0, -1, {true, true, true, true, true}, false},
        {"more than there are", 9, -1, {true, true, true, true, true}, false},
        // Without a creation time a playable sorts before all others, as the newest.
        {"untimed counts as newest", 2, -1, {true, false, false, false, true}, false, 0},
    };
    MakePocket(2);
    for (const PruneCase& rCase : aCases)
    {
        // Each case reloads the product from disk, so playables added or removed by earlier cases
        // do not carry over.
        const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(CKRString(ProductFile().native()));
        ASSERT_TRUE(spProduct->LoadProduct(0));
        const std::shared_ptr<CRelease> spRelease = spProduct->GetReleases().at(0);
        std::vector<std::shared_ptr<CPlayable>> vecAutoSaves;
        // Five auto-saves with one name; index 4 plays the new one.
        for (int n = 0; n < 5; ++n)
        {
            auto spAuto = CPlayable::Create(CKRString("auto"), CQMVersion(CKRString(std::to_string(n))),
                                            CKRString("tk"), PLAYABLE_TYPE_AUTO_SAVE, spRelease, CKRString());
            if (n != rCase.nUntimed)
            {
                // The create-time text differs only in the digit n, so the times rise with n and
                // the index order t1 < … < new is also the time order.
                ASSERT_TRUE(spAuto->SetCreateTime(CKRString("2026121" + std::to_string(n) + "T080000")));
            }
            ASSERT_TRUE(spRelease->AddPlayable(spAuto));
            vecAutoSaves.push_back(spAuto);
        }
        // -1 picks the standard playable, which is not an auto-save and so cannot be removed.
        const std::shared_ptr<CPlayable> spRunning = rCase.nRunning < 0
                                                         ? spProduct->GetPlayableByHash(CKRString(m_strRunningHash))
                                                         : vecAutoSaves[rCase.nRunning];
        auto* pOperation = new UserDirSave(m_spPocket, "a", rCase.nMax);
        OperationHold hold(pOperation);
        InfoLog log;
        EXPECT_TRUE(pOperation->RemoveOldAutoSaves(spRelease, spRunning)) << rCase.szName << log.m_capture.Dump();
        for (std::size_t n = 0; n < vecAutoSaves.size(); ++n)
        {
            const auto& rvec = spRelease->GetPlayables();
            const bool bKept = std::find(rvec.begin(), rvec.end(), vecAutoSaves[n]) != rvec.end();
            EXPECT_EQ(rCase.vecKept[n], bKept) << rCase.szName << " t" << n + 1;
        }
        EXPECT_EQ(rCase.bKeptLine, log.m_capture.Has("Not deleting auto save that is current playable."));
        // With no maximum the search for old auto-saves is not even logged.
        EXPECT_EQ(rCase.nMax > 0, log.m_capture.Has("Looking for old auto-saves...")) << rCase.szName;
    }
}

// The real disk, on which no file of the name can be made; in force while it lives.
class CNoRoomForFile : public CInstalledRealDisk
{
public:
    explicit CNoRoomForFile(const char* szName) : m_szName(szName) {}

    // Only opens that create a file of the given name fail, with ENOSPC. Reading or writing an
    // existing file of that name still reaches the real disk.
    int Open(const char* szPath, int nFlags, mode_t mode) override
    {
        if ((nFlags & O_CREAT) != 0 && fs::path(szPath).filename() == m_szName)
        {
            errno = ENOSPC;
            return -1;
        }
        return CRealDisk::Open(szPath, nFlags, mode);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; here it is a string literal.
    const char* m_szName;
};

struct PruneAfterWriteCase
{
    const char* szName;
    bool bNewDocumentFails;
    int nResult;
    std::size_t nOlderKept;
};

// Two auto-saves on disk and a new one that allows two: the oldest makes room only once the new
// save's document is on disk.
TEST_F(SaveInUserDir, OldAutoSavesArePrunedOnlyAfterTheNewOneIsWritten)
{
    // With a maximum of two, the new save makes three, so one older auto-save must go. It goes
    // only if the new save's document was written.
    const PruneAfterWriteCase aCases[] = {
        {"the new save's document cannot be made", true, SAVE_FAILED, 2},
        {"the new save is written", false, SAVE_SUCCEEDED, 1},
    };
    MakePocket(2);
    const std::vector<std::string> vecOlder = {"older1", "older2"};
    for (const PruneAfterWriteCase& rCase : aCases)
    {
        fs::remove_all(UserSaves());
        for (std::size_t n = 0; n < vecOlder.size(); ++n)
        {
            OperationHold older(SaveAndWait(PLAYABLE_TYPE_AUTO_SAVE, vecOlder[n]));
            ASSERT_EQ(OPER_STATUS_FINISHED, older.pOperation->GetStatus()) << rCase.szName;
            // Created in turn, a day apart, before the new one.
            const fs::path pathDocument = UserSaves() / vecOlder[n] / "save_playable.xml";
            const std::string strDocument =
                std::regex_replace(TempDir::ReadFile(pathDocument), std::regex("create-time=\"[^\"]*\""),
                                   "create-time=\"2020010" + std::to_string(n + 1) + "T080000\"");
            std::ofstream(pathDocument, std::ios::trunc) << strDocument;
        }
        // An optional limits the disk override to exactly the new save; it is reset at 552, before
        // any check touches the disk.
        std::optional<CNoRoomForFile> optDisk;
        if (rCase.bNewDocumentFails)
            optDisk.emplace("save_playable.xml");
        LogCapture capture;
        OperationHold hold(SaveAndWait(PLAYABLE_TYPE_AUTO_SAVE, "newest", 2));
        optDisk.reset();
        ASSERT_NE(nullptr, hold.pOperation) << rCase.szName;
        EXPECT_EQ(rCase.nResult, LastResult()) << rCase.szName << capture.Dump();
        std::size_t nOlderKept = 0;
        for (const std::string& strOlder : vecOlder)
            nOlderKept += fs::is_regular_file(UserSaves() / strOlder / "save_playable.xml") ? 1 : 0;
        EXPECT_EQ(rCase.nOlderKept, nOlderKept) << rCase.szName;
        // older1, as the oldest, is the one removed when the new save succeeds.
        EXPECT_EQ(rCase.bNewDocumentFails, fs::exists(UserSaves() / "older1")) << rCase.szName;
        EXPECT_EQ(rCase.bNewDocumentFails,
                  capture.Has("The new save's '" + (UserSaves() / "newest" / "save_playable.xml").native() +
                              "' was not written."))
            << rCase.szName << capture.Dump();
    }
}

TEST_F(SaveInUserDir, ThePocketDescriptorTemplateIsWrittenAndItsFailureKeepsTheSave)
{
    CRefPtr<CPocketDesc> spTemplate = CPocketDesc::Create();
    // A pocket descriptor template with release, options and server address, which every save
    // writes out to the path given next.
    ASSERT_TRUE(spTemplate->SetRelease(CKRString(ProductFile().native()), CKRString(PRODUCT), CKRString("1.0")));
    ASSERT_TRUE(spTemplate->SetOptions(CKRString("en"), CKRString("127.0.0.1"), 7000));
    ASSERT_TRUE(spTemplate->InitServerDesc());
    const fs::path pathQPD = m_dir / "saved.qpd";
    CPocketOperSave::SetQPDSave(CKRString(pathQPD.native()), spTemplate);
    MakePocket(2);
    OperationHold first(SaveAndWait(PLAYABLE_TYPE_SAVE, "Q"));
    ASSERT_EQ(OPER_STATUS_FINISHED, first.pOperation->GetStatus());
    const std::string strQPD = TempDir::ReadFile(pathQPD);
    EXPECT_NE(std::string::npos, strQPD.find("type=\"save\"")) << strQPD;
    EXPECT_NE(std::string::npos, strQPD.find("server-address=\"127.0.0.1\" server-port=\"7000\"")) << strQPD;

    // A descriptor that cannot be written leaves the save as it is.
    CPocketOperSave::SetQPDSave(CKRString((m_dir.WriteFile("file", "x") / "saved.qpd").native()), spTemplate);
    LogCapture capture;
    OperationHold second(SaveAndWait(PLAYABLE_TYPE_SAVE, "R"));
    EXPECT_EQ(OPER_STATUS_FINISHED, second.pOperation->GetStatus());
    EXPECT_EQ(SAVE_SUCCEEDED, LastResult());
    EXPECT_TRUE(capture.Has("Call WriteQPDFile() failed")) << capture.Dump();
}

using SaveInOwnDir = SaveFixture;

TEST_F(SaveInOwnDir, TheLayerMovesIntoASecondFolderBesideItsProductFile)
{
    MakePocket(3);
    InfoLog log;
    OperationHold hold(SaveAndWait());
    ASSERT_EQ(OPER_STATUS_FINISHED, hold.pOperation->GetStatus()) << log.m_capture.Dump();
    const fs::path pathTemp(AsSave(hold)->GetTempSaveLayer().View());
    const fs::path pathPlayable(AsSave(hold)->GetNewPlayablePath().View());
    // Location 3: the playable gets a folder of its own below ".TempSaveLayers" in the content
    // folder, and the layer is moved into it.
    EXPECT_EQ((Content() / ".TempSaveLayers").native(), pathPlayable.parent_path().native());
    EXPECT_FALSE(fs::exists(pathTemp));
    EXPECT_TRUE(IsLowerHex64(Text(AsSave(hold)->GetNewPlayableHash())));
    const auto mapFiles = Listing(pathPlayable);
    ASSERT_EQ(3u, mapFiles.size());
    EXPECT_EQ(1u, mapFiles.count("product.xml"));
    std::string strLayerDir;
    for (const auto& [strPath, strContent] : mapFiles)
        if (strPath != "product.xml")
            strLayerDir = strPath.substr(0, strPath.find('/'));
    EXPECT_EQ(1u, mapFiles.count(strLayerDir + "/chunks.xml"));
    // The layer folder's name is 32 characters long, like the product-subdirectory save's folder
    // name.
    EXPECT_EQ(32u, strLayerDir.size());
    EXPECT_EQ("saved game\n", mapFiles.at(strLayerDir + "/save.dat"));
    EXPECT_TRUE(log.m_capture.Has("Writing save playable product to: " + (pathPlayable / "product.xml").native()));
    // Only the second folder is left below ".TempSaveLayers".
    EXPECT_EQ(1, std::distance(fs::directory_iterator(Content() / ".TempSaveLayers"), fs::directory_iterator()));
}

// After the move nothing is exported: the second folder with the layer stays, without its
// "product.xml" when that could not be written.
TEST_F(SaveInOwnDir, AFailureAfterTheMoveLeavesTheSecondFolder)
{
    MakePocket(3);
    // No locale name: the product cannot be described.
    ReplacePocket(CPlayableRef_Hash::Create(CKRString(m_strRunningHash)), "");
    LogCapture capture;
    OperationHold hold(SaveAndWait());
    EXPECT_EQ(OPER_STATUS_FAILED, hold.pOperation->GetStatus());
    // Past the move no export is made, so no failed-save file appears.
    EXPECT_FALSE(fs::exists(FailedSaveFile()));
    std::size_t nLayerFolders = 0;
    for (const auto& rEntry : fs::recursive_directory_iterator(Content() / ".TempSaveLayers"))
    {
        EXPECT_NE("product.xml", rEntry.path().filename().native());
        nLayerFolders += rEntry.path().filename() == "save.dat" ? 1 : 0;
    }
    EXPECT_EQ(1u, nLayerFolders) << capture.Dump();
}

} // namespace
