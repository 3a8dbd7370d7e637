// The save operation's creation, its steps and its end (the extension told, a failed save
// exported), on a pocket of the test extension.
#include "quillmoor/pocket/CPocketOperSave.h"

#include "SaveFixture.h"
#include "krcommon/CMemMapFileStream.h"
#include "quillmoor/pocket/CFileCompressor.h"
#include "quillmoor/pocket/CPocketOperSaveInContentWarehouse.h"
#include "quillmoor/pocket/CPocketOperSaveInOwnDir.h"
#include "quillmoor/pocket/CPocketOperSaveInProductSubDirectory.h"
#include "quillmoor/pocket/CPocketOperSaveInUserDir.h"
#include "support/DiskFullAfter.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <optional>
#include <typeinfo>

using namespace savetest;

namespace {

enum Strategy
{
    NONE,
    WAREHOUSE,
    USER_DIR,
    OWN_DIR,
    PRODUCT_SUB_DIR,
};

// The first class that matches wins, so the order of these casts matters if one strategy class
// derives from another.
Strategy StrategyOf(CPocketOperSave* pOperation)
{
    if (pOperation == nullptr)
        return NONE;
    if (dynamic_cast<CPocketOperSaveInContentWarehouse*>(pOperation))
        return WAREHOUSE;
    if (dynamic_cast<CPocketOperSaveInUserDir*>(pOperation))
        return USER_DIR;
    if (dynamic_cast<CPocketOperSaveInOwnDir*>(pOperation))
        return OWN_DIR;
    if (dynamic_cast<CPocketOperSaveInProductSubDirectory*>(pOperation))
        return PRODUCT_SUB_DIR;
    return NONE;
}

struct CreateCase
{
    PlayableType eType;
    int nLocation;
    bool bProductSubDirectoryOnly;
    Strategy eStrategy;
    const char* szLine; // logged when refused
};

using SaveOperation = SaveFixture;

TEST_F(SaveOperation, CreateChoosesTheStrategyByTheSavesLocation)
{
    // The line logged when the type is neither save nor auto-save.
    const char* const szType = "eSaveType == PLAYABLE_TYPE_SAVE || eSaveType == PLAYABLE_TYPE_AUTO_SAVE is false";
    // Locations: 0 is refused as deprecated, 1 goes to the warehouse, 2 to the user's folder, 3 to
    // a folder of its own, 4 and 5 below the product. Any other value is refused as unknown. With
    // "product subdirectory only" set, every location, even 9, goes below the product, but the
    // type is still checked.
    const CreateCase aCases[] = {
        {PLAYABLE_TYPE_SAVE, 4, false, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_AUTO_SAVE, 4, false, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_STANDARD, 4, false, NONE, szType},
        {PLAYABLE_TYPE_MOD, 4, false, NONE, szType},
        {PLAYABLE_TYPE_COUNT, 4, false, NONE, szType},
        {PLAYABLE_TYPE_SAVE, 0, false, NONE, "Saving to the product.xml has been deprecated."},
        {PLAYABLE_TYPE_SAVE, 1, false, WAREHOUSE, nullptr},
        {PLAYABLE_TYPE_SAVE, 2, false, USER_DIR, nullptr},
        {PLAYABLE_TYPE_SAVE, 3, false, OWN_DIR, nullptr},
        {PLAYABLE_TYPE_SAVE, 5, false, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_SAVE, 6, false, NONE, "Unknown saves location 6"},
        {PLAYABLE_TYPE_SAVE, -1, false, NONE, "Unknown saves location -1"},
        {PLAYABLE_TYPE_SAVE, 0, true, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_SAVE, 1, true, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_SAVE, 2, true, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_SAVE, 9, true, PRODUCT_SUB_DIR, nullptr},
        {PLAYABLE_TYPE_MOD, 4, true, NONE, szType},
    };
    MakePocket(4);
    for (const CreateCase& rCase : aCases)
    {
        CProcessSettings::CDesignSettings objSettings;
        objSettings.m_eSavesLocation = rCase.nLocation;
        objSettings.m_bSavesInProductSubDirectoryOnly = rCase.bProductSubDirectoryOnly;
        // The settings are applied anew for each case, so the location and flag of one case do not
        // leak into the next.
        CProcessSettings::Apply(objSettings);
        LogCapture capture;
        CPocketOperSave* pOperation =
            CPocketOperSave::Create(m_spPocket, rCase.eType, CKRString("n"), CKRString("d"), 1, 0);
        EXPECT_EQ(rCase.eStrategy, StrategyOf(pOperation)) << rCase.nLocation << " " << rCase.eType;
        if (rCase.szLine)
        {
            EXPECT_TRUE(capture.Has(rCase.szLine)) << capture.Dump();
        }
        if (pOperation)
        {
            EXPECT_EQ(OPER_STATUS_PENDING, pOperation->GetStatus());
            // Create hands the operation to the caller, so each case releases what it got.
            pOperation->Release();
        }
    }
    LogCapture capture;
    // A null pocket is refused and logged before any strategy is chosen.
    EXPECT_EQ(nullptr,
              CPocketOperSave::Create(CRefPtr<CPocket>(), PLAYABLE_TYPE_SAVE, CKRString("n"), CKRString(), 1, 0));
    EXPECT_TRUE(capture.Has("Handed in NULL spPocket"));
}

// The operation's own step, for cases no pocket brings about.
class SteppedSave : public CPocketOperSaveInProductSubDirectory
{
public:
    explicit SteppedSave(const CRefPtr<CPocket>& spPocket)
        : CPocketOperSaveInProductSubDirectory(spPocket, PLAYABLE_TYPE_SAVE, CKRString("Slot"), CKRString("d"), 3, 0)
    {
    }
    // Lets a test put the operation on any step, even one that does not exist.
    void SetState(std::int32_t nState) { m_nSaveState = nState; }
    std::int32_t GetState() const { return m_nSaveState; }
};

TEST_F(SaveOperation, StepZeroMakesTheFolderAndHandsItToTheExtension)
{
    MakePocket(4);
    auto* pOperation = new SteppedSave(m_spPocket);
    OperationHold hold(pOperation);
    InfoLog log;
    ASSERT_TRUE(pOperation->Perform()) << log.m_capture.Dump();
    // Step 0 moves on to step 1 in the same turn.
    EXPECT_EQ(1, pOperation->GetState());
    const std::string strDir(pOperation->GetTempSaveLayer().View());
    EXPECT_EQ((ProductDir() / ".tempsavelayers").native(), fs::path(strDir).parent_path().native());
    // An rfind starting at position 0 returns 0 only when the name begins with "temp_save_layer_".
    EXPECT_EQ(0u, fs::path(strDir).filename().native().rfind("temp_save_layer_", 0));
    EXPECT_TRUE(fs::is_directory(strDir));
    EXPECT_TRUE(log.m_capture.Has("PathDir: " + strDir));
    EXPECT_TRUE(log.m_capture.Has("Saving to directory " + strDir));
    // The extension was given the folder's path and has exactly one operation open: the save.
    EXPECT_EQ(strDir, std::string(X().szLastText));
    EXPECT_EQ(1u, X().nOpenOperations);
}

TEST_F(SaveOperation, AnUnknownStepFails)
{
    MakePocket(4);
    auto* pOperation = new SteppedSave(m_spPocket);
    OperationHold hold(pOperation);
    // Steps run 0, 1 and 2, so 3 is rejected and logged.
    pOperation->SetState(3);
    LogCapture capture;
    EXPECT_FALSE(pOperation->Perform());
    EXPECT_TRUE(capture.Has("Invalid save state: 3"));
}

struct StepOneCase
{
    const char* szName;
    int32_t nStatus;
    bool bResults;
    bool bFinish;
    bool bResult;
    std::int32_t nStepAfter;
    std::uint32_t nOpenAfter; // extension operations still open: finished only after its results
    const char* szLine;
};

// Each turn asks the status once; the extension's operation is finished only after its results
// were read, and never after a failed status.
TEST_F(SaveOperation, StepOneFollowsTheExtensionsSave)
{
    // Statuses, as the case names show: 0 pending, 1 finished, 2 failed, 7 unknown. Pending and
    // unknown keep step 1 and return true. A failed status returns false without finishing the
    // extension's operation. Refused results return false with the operation still open. Only
    // "finished" reaches step 2.
    const StepOneCase aCases[] = {
        {"pending", 0, true, true, true, 1, 1, nullptr},
        {"other", 7, true, true, true, 1, 1, nullptr},
        {"failed", 2, true, true, false, 1, 1, nullptr},
        {"results refused", 1, false, true, false, 1, 1,
         "Call spExtension->GetSaveResults(m_spPocket->GetServer(), m_pSaveOperation, m_strParams, "
         "vecLayerDirsToKeep) failed"},
        {"finish refused", 1, true, false, false, 1, 0, "Call spExtension->FinishOperation(m_pSaveOperation) failed"},
        {"finished", 1, true, true, true, 2, 0, nullptr},
    };
    MakePocket(4);
    for (const StepOneCase& rCase : aCases)
    {
        // The open-operation count is reset for each case, so one left open by a failed case does
        // not raise the next case's count.
        m_library->nOpenOperations = 0;
        X().nOperationStatus = rCase.nStatus;
        X().bDataResult = rCase.bResults;
        X().bFinishResult = rCase.bFinish;
        auto* pOperation = new SteppedSave(m_spPocket);
        OperationHold hold(pOperation);
        // Step 0 first, so the turn measured below is step 1.
        ASSERT_TRUE(pOperation->Perform());
        const std::uint32_t nPolls = X().nStatusPolls;
        LogCapture capture;
        EXPECT_EQ(rCase.bResult, pOperation->Perform()) << rCase.szName;
        // Exactly one status question per turn, whatever the status.
        EXPECT_EQ(nPolls + 1, X().nStatusPolls) << rCase.szName;
        EXPECT_EQ(rCase.nStepAfter, pOperation->GetState()) << rCase.szName;
        EXPECT_EQ(rCase.nOpenAfter, X().nOpenOperations) << rCase.szName;
        if (rCase.szLine)
        {
            EXPECT_TRUE(capture.Has(rCase.szLine)) << rCase.szName << capture.Dump();
        }
    }
}

// The extension's parameters lose what XML cannot carry before they are hashed.
TEST_F(SaveOperation, ControlCharactersLeaveNamesDescriptionsAndParameters)
{
    MakePocket(4);
    // The literal is split because "\x01b" would read as a single hex escape, 0x1b, and the 'b'
    // would be lost.
    X().szSaveParams = "a\x01"
                       "b";
    OperationHold hold(SaveAndWait(PLAYABLE_TYPE_SAVE, "Sl\x02ot", 0, "De\x1bsc"));
    auto* pOperation = static_cast<CPocketOperSave*>(hold.pOperation);
    ASSERT_NE(nullptr, pOperation);
    ASSERT_EQ(OPER_STATUS_FINISHED, pOperation->GetStatus());
    const std::string strXML =
        TempDir::ReadFile(fs::path(pOperation->GetNewPlayablePath().View()) / "product_save.xml");
    EXPECT_NE(std::string::npos, strXML.find("Slot")) << strXML;
    EXPECT_NE(std::string::npos, strXML.find("Desc")) << strXML;
    // The parameters, stripped of the control character, appear as an element's text "ab".
    EXPECT_NE(std::string::npos, strXML.find(">ab<")) << strXML;
}

TEST_F(SaveOperation, TheExtensionIsToldOnlyForASaveIDOfZeroOrMore)
{
    MakePocket(4);
    for (const std::int32_t nSaveID : {0, 5, -1})
    {
        for (const bool bFails : {false, true})
        {
            // Status 2 makes the extension's save fail and 1 makes it finish, so both outcomes are
            // told.
            X().nOperationStatus = bFails ? 2 : 1;
            const std::uint32_t nCalls = FinishedCalls();
            CPocketOperSave* pOperation =
                CPocketOperSave::Create(m_spPocket, PLAYABLE_TYPE_SAVE, CKRString("s"), CKRString(), nSaveID, 0);
            ASSERT_NE(nullptr, pOperation);
            OperationHold hold(pOperation);
            // Runs the operation by hand: a turn that returns false marks it failed, which ends
            // the loop.
            while (pOperation->GetStatus() == OPER_STATUS_PENDING)
            {
                if (!pOperation->Perform())
                    pOperation->MarkFailed();
            }
            EXPECT_EQ(bFails ? OPER_STATUS_FAILED : OPER_STATUS_FINISHED, pOperation->GetStatus());
            // -1 is not told; 0 and 5 are each told once.
            EXPECT_EQ(nSaveID >= 0 ? nCalls + 1 : nCalls, FinishedCalls()) << nSaveID << " " << bFails;
            if (nSaveID >= 0)
            {
                // The first word the extension received is the save ID and the second is the
                // result.
                EXPECT_EQ(nSaveID, X().anLastWords[0]);
                EXPECT_EQ(bFails ? SAVE_FAILED : SAVE_SUCCEEDED, X().anLastWords[1]);
            }
        }
    }
}

// A failed save is packed into the documents folder, replacing the last one, and its folder goes.
TEST_F(SaveOperation, AFailedSaveIsExportedAndItsFolderRemoved)
{
    MakePocket(4);
    X().nOperationStatus = 2;
    OperationHold first(SaveAndWait());
    ASSERT_NE(nullptr, first.pOperation);
    EXPECT_EQ(OPER_STATUS_FAILED, first.pOperation->GetStatus());
    EXPECT_EQ(SAVE_FAILED, LastResult());
    // The temporary folder is gone after the export, and the export holds exactly what the
    // extension wrote.
    const fs::path pathFirst(static_cast<CPocketOperSave*>(first.pOperation)->GetTempSaveLayer().View());
    EXPECT_FALSE(fs::exists(pathFirst));
    EXPECT_EQ((std::map<std::string, std::string> {{"save.dat", "saved game\n"}}),
              Unpacked(FailedSaveFile(), m_dir / "unpacked1"));

    // An extension that wrote nothing leaves nothing to rescue: the earlier file stays.
    X().bSaveWritesFile = false;
    OperationHold second(SaveAndWait());
    ASSERT_NE(nullptr, second.pOperation);
    EXPECT_EQ((std::map<std::string, std::string> {{"save.dat", "saved game\n"}}),
              Unpacked(FailedSaveFile(), m_dir / "unpacked2"));
    // With nothing to export, the folder that holds the temporary folders is left in place.
    EXPECT_TRUE(fs::is_directory(ProductDir() / ".tempsavelayers"));
}

struct ReplaceCase
{
    const char* szName;
    bool bWritesFile;
    std::size_t uiDiskRoom; // bytes the disk takes during the save; 0 for no limit
    bool bReplaced;
};

// The earlier failed save is replaced only by an export that is whole and holds something; what
// was begun of another is not left beside it.
TEST_F(SaveOperation, TheEarlierFailedSaveStaysUntilAnotherIsWhole)
{
    // "disk fills" allows only 4 bytes during the save, so the export cannot be whole. Only the
    // last case replaces the earlier file.
    const ReplaceCase aCases[] = {
        {"the disk fills during the export", true, 4, false},
        {"the extension wrote nothing", false, 0, false},
        {"a whole export", true, 0, true},
    };
    m_dir.WriteFile("earlier/rescued.dat", "rescued");
    fs::create_directories(Documents());
    MakePocket(4);
    X().nOperationStatus = 2;
    for (const ReplaceCase& rCase : aCases)
    {
        {
            CMemMapFileStream output;
            ASSERT_TRUE(output.Open(CKRString(FailedSaveFile().native()), CMemMapFile::FLAG_WRITE_NEW_FILE));
            ASSERT_TRUE(CFileCompressor::CompressFilesInDir(CKRString((m_dir / "earlier").native()), &output));
            ASSERT_TRUE(output.Close());
        }
        X().bSaveWritesFile = rCase.bWritesFile;
        std::optional<CDiskFullAfter> optFull;
        if (rCase.uiDiskRoom > 0)
            optFull.emplace(rCase.uiDiskRoom);
        OperationHold hold(SaveAndWait());
        // The limit is lifted before the checks, which read the disk.
        optFull.reset();
        ASSERT_NE(nullptr, hold.pOperation) << rCase.szName;
        EXPECT_EQ(SAVE_FAILED, LastResult()) << rCase.szName;
        const std::map<std::string, std::string> mapExpected =
            rCase.bReplaced ? std::map<std::string, std::string> {{"save.dat", "saved game\n"}}
                            : std::map<std::string, std::string> {{"rescued.dat", "rescued"}};
        EXPECT_EQ(mapExpected, Unpacked(FailedSaveFile(), m_dir / "unpacked")) << rCase.szName;
        // Only the one export is left in the documents folder: no half-written temporary lies
        // beside it.
        EXPECT_EQ(1, std::distance(fs::directory_iterator(Documents()), fs::directory_iterator())) << rCase.szName;
    }
}

// What a crash left of an export, between writing its temporary and renaming it, goes with the
// next export; only names of the temporaries' pattern go.
TEST_F(SaveOperation, AnExportRemovesTheTemporariesACrashedExportLeft)
{
    fs::create_directories(Documents());
    // Names that do not fit the temporaries' pattern: a suffix that is not all digits, an empty
    // suffix, an extra ".part" ending, or another prefix.
    const std::set<std::string> setKept = {"QuillmoorSaveFail-12a.dat", "QuillmoorSaveFail-.dat",
                                           "QuillmoorSaveFail-1.dat.part", "OtherSaveFail-1.dat"};
    for (const std::string& strName : setKept)
        std::ofstream(Documents() / strName) << "kept";
    // Digits after the dash, with or without a minus sign, fit the pattern and are removed.
    for (const char* szName : {"QuillmoorSaveFail-123.dat", "QuillmoorSaveFail--42.dat"})
        std::ofstream(Documents() / szName) << "left by a crash";
    MakePocket(4);
    X().nOperationStatus = 2;
    LogCapture capture;
    OperationHold hold(SaveAndWait());
    ASSERT_NE(nullptr, hold.pOperation);
    EXPECT_EQ(SAVE_FAILED, LastResult());
    std::set<std::string> setLeft;
    for (const auto& entry : fs::directory_iterator(Documents()))
        setLeft.insert(entry.path().filename().string());
    std::set<std::string> setExpected = setKept;
    // The new export itself, under its final name.
    setExpected.insert("QuillmoorSaveFail.dat");
    EXPECT_EQ(setExpected, setLeft);
    EXPECT_TRUE(capture.Has("Removed stale temporary file '" + (Documents() / "QuillmoorSaveFail-123.dat").string() +
                            "'"))
        << capture.Dump();
    EXPECT_EQ((std::map<std::string, std::string> {{"save.dat", "saved game\n"}}),
              Unpacked(FailedSaveFile(), m_dir / "unpacked"));
}

TEST_F(SaveOperation, AFolderAlreadyGoneMakesTheExportANoOp)
{
    MakePocket(4);
    // Status 0 leaves the extension's save pending, so the operation stays at step 1 with its
    // folder made.
    X().nOperationStatus = 0;
    auto* pOperation = new SteppedSave(m_spPocket);
    OperationHold hold(pOperation);
    ASSERT_TRUE(pOperation->Perform());
    fs::remove_all(fs::path(pOperation->GetTempSaveLayer().View()));
    LogCapture capture;
    pOperation->MarkFailed();
    EXPECT_FALSE(fs::exists(FailedSaveFile()));
    // With the folder gone, no export is tried at all, so none is logged as failing, yet the
    // result is still reported as failed.
    EXPECT_FALSE(capture.HasSubstring("ExportFailedSave"));
    EXPECT_EQ(SAVE_FAILED, LastResult());
}

// A documents folder that cannot be made: the export fails and is logged, the outcome stays.
TEST_F(SaveOperation, AFailedExportIsLoggedAndChangesNothingElse)
{
    MakePocket(4);
    // The documents folder is pointed below a regular file, where no folder can be made.
    const fs::path pathBlocker = m_dir.WriteFile("file", "x");
    ::setenv("XDG_DOCUMENTS_DIR", (pathBlocker / "Documents").c_str(), 1);
    X().nOperationStatus = 2;
    LogCapture capture;
    OperationHold hold(SaveAndWait());
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ASSERT_NE(nullptr, hold.pOperation);
    EXPECT_EQ(SAVE_FAILED, LastResult());
    EXPECT_TRUE(capture.Has("Call GetFailedSaveDirectory(strOutputDir) failed")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call ExportFailedSave() failed"));
    // A failed export leaves the temporary folder where it was, since nothing rescued it.
    EXPECT_TRUE(fs::is_directory(fs::path(static_cast<CPocketOperSave*>(hold.pOperation)->GetTempSaveLayer().View())));
}

// Three strategies need the product's folder to place their temporary folder.
TEST_F(SaveOperation, AProductFileWithoutAFolderFailsTheStrategiesThatNeedIt)
{
    for (const int nLocation : {1, 3, 4})
    {
        // A bare "product.xml" has no parent path, so no folder can hold the temporary folder;
        // locations 1, 3 and 4 all fail at the start.
        MakePocket(nLocation, fs::path("product.xml"));
        LogCapture capture;
        OperationHold hold(SaveAndWait());
        ASSERT_NE(nullptr, hold.pOperation) << nLocation;
        EXPECT_EQ(OPER_STATUS_FAILED, hold.pOperation->GetStatus());
        EXPECT_EQ(SAVE_FAILED, LastResult());
        EXPECT_TRUE(capture.Has("pathProductFile.has_parent_path() is false")) << nLocation;
        EXPECT_TRUE(capture.Has("Call StartSaving() failed")) << nLocation;
    }
}

// What the extension leaves besides files and folders fails the save before anything reads it,
// and nothing a link points at changes. (The failed-save packer refuses such a folder too.)
TEST_F(SaveOperation, LinksAndSpecialFilesInTheSaveFolderFailTheSave)
{
    MakePocket(4);
    const fs::path pathOutside = m_dir.WriteFile("outside/secret", "secret");
    for (const int nKind : {0, 1, 2})
    {
        auto* pOperation = new SteppedSave(m_spPocket);
        OperationHold hold(pOperation);
        ASSERT_TRUE(pOperation->Perform());
        const fs::path pathDir(pOperation->GetTempSaveLayer().View());
        const fs::path pathOdd = pathDir / "sub" / "odd";
        fs::create_directories(pathDir / "sub");
        // Three kinds in turn: a link to a file, a link to a folder, and a named pipe.
        if (nKind == 0)
            fs::create_symlink(pathOutside, pathOdd);
        else if (nKind == 1)
            fs::create_directory_symlink(pathOutside.parent_path(), pathOdd);
        else
        {
            ASSERT_EQ(0, ::mkfifo(pathOdd.c_str(), 0600));
        }
        LogCapture capture;
        EXPECT_FALSE(pOperation->Perform()) << nKind;
        EXPECT_TRUE(capture.Has("Save folder holds what is neither a file nor a folder: " + pathOdd.native()))
            << capture.Dump();
        pOperation->MarkFailed();
        EXPECT_EQ(SAVE_FAILED, LastResult());
        // The file behind the links keeps its content, and nothing new appears beside it.
        EXPECT_EQ("secret", TempDir::ReadFile(pathOutside));
        EXPECT_EQ(1u, Listing(pathOutside.parent_path()).size());
    }
}

// Folders that cannot be made fail the save with their lines, and the candidates end.
TEST_F(SaveOperation, FoldersThatCannotBeMadeFailTheSave)
{
    const fs::path pathPlain = m_dir.WriteFile("plain", "x");
    // The product's folder would be a regular file, so nothing can be made below it.
    MakePocket(4, pathPlain / "product.xml");
    LogCapture capture;
    OperationHold beside(SaveAndWait());
    EXPECT_EQ(SAVE_FAILED, LastResult());
    // A file in place of the product's folder is refused before anything is made below it.
    EXPECT_TRUE(capture.Has("'" + pathPlain.native() +
                            "' is not a real folder but another kind of entry: nothing in it is used"))
        << capture.Dump();
    EXPECT_TRUE(fs::is_regular_file(pathPlain));

    // A save name longer than a folder name can be.
    MakePocket(2);
    capture.Clear();
    // 300 characters is more than one file name may hold on common file systems, so making the
    // user's save folder fails.
    OperationHold named(SaveAndWait(PLAYABLE_TYPE_SAVE, std::string(300, 'x')));
    EXPECT_EQ(SAVE_FAILED, LastResult());
    EXPECT_TRUE(capture.HasSubstring("Failed to create directory: ")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call GenerateSaveLayerDir(strTempSaveLayer) failed"));
    // Nothing is left in the user's saves folder after the failure.
    EXPECT_TRUE(Listing(UserSaves()).empty());
}

// Finishes on its first turn.
class OneStep : public CQuillmoorOperation
{
public:
    // Finishes on its first call, so it shows whether the queue gives it a turn at all.
    bool Perform() override
    {
        MarkFinished();
        return true;
    }
};

// While the extension keeps its save pending, the worker does not spin on it: the status is
// asked a bounded number of times, and an operation queued meanwhile gets its turn.
TEST_F(SaveOperation, AWaitingSaveDoesNotSpinItsQueue)
{
    MakePocket(4);
    // The worker thread reads these fields while the test writes them, hence the atomic stores and
    // loads.
    __atomic_store_n(&X().bStatusFollowsControl, true, __ATOMIC_SEQ_CST);
    __atomic_store_n(&X().nOperationStatus, 0, __ATOMIC_SEQ_CST);
    OperationHold hold(m_spPocket->SaveServer(PLAYABLE_TYPE_SAVE, CKRString("s"), CKRString(), 1, 0));
    ASSERT_NE(nullptr, hold.pOperation);
    const auto timeStart = std::chrono::steady_clock::now();
    // Lets the save wait for a full second while the extension keeps it pending.
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() - timeStart >= std::chrono::seconds(1); }));
    const std::uint32_t nPolls = __atomic_load_n(&X().nStatusPolls, __ATOMIC_SEQ_CST);
    EXPECT_GE(nPolls, 1u);
    // A bounded number of questions in that second shows the worker is waiting between turns, not
    // spinning.
    EXPECT_LE(nPolls, 1000u);

    OperationHold other(new OneStep);
    ASSERT_TRUE(m_spQueue->QueueOperation(other.pOperation));
    // The queued operation finishes while the save is still pending, so the waiting save does not
    // block the queue.
    EXPECT_TRUE(WaitFor([&] { return other.pOperation->GetStatus() == OPER_STATUS_FINISHED; }));
    EXPECT_EQ(OPER_STATUS_PENDING, hold.pOperation->GetStatus());

    // Once the status turns to finished, the save completes and the extension is told exactly
    // once.
    __atomic_store_n(&X().nOperationStatus, 1, __ATOMIC_SEQ_CST);
    EXPECT_TRUE(WaitFor([&] { return FinishedCalls() == 1; }));
    EXPECT_EQ(OPER_STATUS_FINISHED, hold.pOperation->GetStatus());
}

} // namespace
