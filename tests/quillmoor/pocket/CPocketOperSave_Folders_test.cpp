// The folders a save makes, writes and moves below the content folder are the folders themselves:
// a symbolic link (or anything else) in their place fails the save, and nothing lands behind it.
#include "quillmoor/pocket/CPocketOperSave.h"

#include "SaveFixture.h"
#include "quillmoor/pocket/CPocketOperSaveInProductSubDirectory.h"

#include <set>

using namespace savetest;

namespace {

// Every entry below the folder, files and folders alike.
std::set<std::string> Entries(const fs::path& pathDir)
{
    std::set<std::string> setEntries;
    for (const auto& rEntry : fs::recursive_directory_iterator(pathDir))
        setEntries.insert(fs::relative(rEntry.path(), pathDir).native());
    return setEntries;
}

enum Blocker
{
    AS_LINK,
    AS_FILE,
};

struct FolderCase
{
    const char* szName;
    int nLocation;
    const char* szEntry; // below the content folder
    Blocker eBlocker;
    bool bThroughLinkedProductFolder = false;
};

using SaveFolders = SaveFixture;

TEST_F(SaveFolders, ALinkOrAFileInPlaceOfASaveFolderFailsTheSaveAndNothingLandsBehindIt)
{
    const FolderCase aCases[] = {
        {"temporary folders beside the product", 4, "Prod/.tempsavelayers", AS_LINK},
        {"final folders beside the product", 4, "Prod/.savelayers", AS_LINK},
        {"a file for the temporary folders", 4, "Prod/.tempsavelayers", AS_FILE},
        {"a file for the final folders", 4, "Prod/.savelayers", AS_FILE},
        {"the product folder", 4, "Linked", AS_LINK, true},
        {"temporary folders in the content folder", 3, ".TempSaveLayers", AS_LINK},
    };
    for (const FolderCase& rCase : aCases)
    {
        const fs::path pathEntry = Content() / rCase.szEntry;
        const fs::path pathTarget = m_dir / "outside";
        fs::create_directories(pathTarget);
        // The product folder's own content is what a linked product folder would have the save
        // write into.
        const fs::path pathWatched = rCase.bThroughLinkedProductFolder ? ProductDir() : pathTarget;
        if (rCase.eBlocker == AS_LINK)
            fs::create_directory_symlink(rCase.bThroughLinkedProductFolder ? ProductDir() : pathTarget, pathEntry);
        else
            m_dir.WriteFile("content/" + std::string(rCase.szEntry), "x");
        const std::set<std::string> setBefore = Entries(pathWatched);
        MakePocket(rCase.nLocation, rCase.bThroughLinkedProductFolder ? pathEntry / "product.xml" : fs::path());
        LogCapture capture;
        OperationHold hold(SaveAndWait());
        ASSERT_NE(nullptr, hold.pOperation) << rCase.szName;
        EXPECT_EQ(OPER_STATUS_FAILED, hold.pOperation->GetStatus()) << rCase.szName;
        EXPECT_EQ(SAVE_FAILED, LastResult()) << rCase.szName;
        const std::string strKind = rCase.eBlocker == AS_LINK ? "a symbolic link" : "another kind of entry";
        EXPECT_TRUE(
            capture.Has("'" + pathEntry.native() + "' is not a real folder but " + strKind + ": nothing in it is used"))
            << rCase.szName << capture.Dump();
        EXPECT_EQ(setBefore, Entries(pathWatched)) << rCase.szName;
        fs::remove(pathEntry);
        fs::remove_all(pathTarget);
        fs::remove_all(Content() / "Prod/.tempsavelayers");
        fs::remove_all(Content() / "Prod/.savelayers");
        fs::remove_all(Content() / ".TempSaveLayers");
    }
}

// The operation's steps one by one, so the folders can change between them.
class SteppedFolderSave : public CPocketOperSaveInProductSubDirectory
{
public:
    explicit SteppedFolderSave(const CRefPtr<CPocket>& spPocket)
        : CPocketOperSaveInProductSubDirectory(spPocket, PLAYABLE_TYPE_SAVE, CKRString("Slot"), CKRString("d"), 3, 0)
    {
    }
};

// The temporary folders turned into a link while the extension wrote: the save neither writes
// into the folder behind the link nor packs or removes it.
TEST_F(SaveFolders, TemporaryFoldersTurnedIntoALinkDuringTheSaveAreLeftAlone)
{
    fs::remove(FailedSaveFile());
    MakePocket(4);
    auto* pOperation = new SteppedFolderSave(m_spPocket);
    OperationHold hold(pOperation);
    ASSERT_TRUE(pOperation->Perform());
    const fs::path pathTemp(pOperation->GetTempSaveLayer().View());
    const fs::path pathTempFolders = ProductDir() / ".tempsavelayers";
    const fs::path pathMoved = m_dir / "outside";
    fs::rename(pathTempFolders, pathMoved);
    fs::create_directory_symlink(pathMoved, pathTempFolders);
    ASSERT_TRUE(pOperation->Perform());
    const std::set<std::string> setBefore = Entries(pathMoved);
    LogCapture capture;
    EXPECT_FALSE(pOperation->Perform());
    pOperation->MarkFailed();
    EXPECT_EQ(SAVE_FAILED, LastResult());
    EXPECT_TRUE(capture.Has("'" + pathTempFolders.native() +
                            "' is not a real folder but a symbolic link: nothing in it is used"))
        << capture.Dump();
    EXPECT_EQ(setBefore, Entries(pathMoved));
    EXPECT_TRUE(fs::exists(pathMoved / pathTemp.filename() / "save.dat"));
    EXPECT_FALSE(fs::exists(FailedSaveFile()));
    EXPECT_FALSE(fs::exists(ProductDir() / ".savelayers"));
}

} // namespace
