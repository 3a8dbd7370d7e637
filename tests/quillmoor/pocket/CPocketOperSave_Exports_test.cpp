// Exports of failed saves that run at once, in this process and in another: each keeps its
// temporary until its own rename, and only what a dead export left is removed.
#include "quillmoor/pocket/CPocketOperSave.h"

#include "SaveFixture.h"
#include "krcommon/CFileReplacer.h"
#include "support/HoldingChild.h"
#include "support/InstalledRealDisk.h"

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

using namespace savetest;

namespace {

// The documents folder is the process's: what an earlier test of the process left goes.
class FailedSaveExport : public SaveFixture
{
protected:
    FailedSaveExport()
    {
        fs::remove_all(Documents());
        fs::create_directories(Documents());
    }
};

std::set<std::string> DocumentsEntries()
{
    std::set<std::string> setNames;
    for (const auto& entry : fs::directory_iterator(SaveFixture::Documents()))
        setNames.insert(entry.path().filename().string());
    return setNames;
}

// An export run on a thread of its own that stops just before its temporary, whole, is renamed
// over the failed-save file, until the test lets it go.
struct HeldExport
{
    std::atomic<bool> bReached {false};
    std::atomic<bool> bLetGo {false};
    fs::path pathTemp; // written before bReached
    std::thread thread;

    ~HeldExport() { Finish(); }
    void Finish()
    {
        bLetGo = true;
        if (thread.joinable())
            thread.join();
    }
};

thread_local HeldExport* t_pHeld = nullptr;

// Holds the rename of a thread that runs a held export; everything else goes to the disk.
class CHoldingRenames : public CInstalledRealDisk
{
public:
    int Rename(const char* szFrom, const char* szTo) override
    {
        HeldExport* pHeld = t_pHeld;
        if (pHeld && fs::path(szTo).filename() == SaveFixture::FailedSaveFile().filename())
        {
            pHeld->pathTemp = szFrom;
            pHeld->bReached = true;
            static_cast<void>(WaitFor([&] { return pHeld->bLetGo.load(); }));
        }
        return CRealDisk::Rename(szFrom, szTo);
    }
};

// A save whose folder the extension has written, with a file naming the save beside the game's.
CPocketOperSave* WrittenSave(const CRefPtr<CPocket>& spPocket, const char* szName)
{
    CPocketOperSave* pOperation =
        CPocketOperSave::Create(spPocket, PLAYABLE_TYPE_SAVE, CKRString(szName), CKRString(), -1, 0);
    if (pOperation != nullptr && pOperation->Perform())
        std::ofstream(fs::path(pOperation->GetTempSaveLayer().View()) / "which") << szName;
    return pOperation;
}

// The first export is held at its rename while the second begins (longer than any wait for the
// first would last), a third runs through while the second is held: no export takes another's
// temporary, and each replaces the file in its turn.
TEST_F(FailedSaveExport, ExportsAtOnceKeepTheirTemporariesUntilTheirOwnRename)
{
    MakePocket(4);
    X().nOperationStatus = 0;
    OperationHold first(WrittenSave(m_spPocket, "first"));
    OperationHold second(WrittenSave(m_spPocket, "second"));
    OperationHold third(WrittenSave(m_spPocket, "third"));
    std::vector<CPocketOperSave*> vecSaves;
    for (const OperationHold* pHold : {&first, &second, &third})
    {
        auto* pSave = static_cast<CPocketOperSave*>(pHold->pOperation);
        ASSERT_NE(nullptr, pSave);
        ASSERT_TRUE(fs::is_regular_file(fs::path(pSave->GetTempSaveLayer().View()) / "which"));
        vecSaves.push_back(pSave);
    }
    LogCapture capture;
    CHoldingRenames disk;
    HeldExport heldFirst;
    HeldExport heldSecond;
    const auto Start = [](HeldExport& rHeld, CPocketOperSave* pSave) {
        rHeld.thread = std::thread([&rHeld, pSave] {
            t_pHeld = &rHeld;
            pSave->MarkFailed();
        });
    };
    Start(heldFirst, vecSaves[0]);
    ASSERT_TRUE(WaitFor([&] { return heldFirst.bReached.load(); }));
    Start(heldSecond, vecSaves[1]);
    ASSERT_TRUE(WaitFor([&] { return heldSecond.bReached.load(); })) << capture.Dump();
    EXPECT_TRUE(fs::is_regular_file(heldFirst.pathTemp));
    heldFirst.Finish();

    vecSaves[2]->MarkFailed();
    EXPECT_TRUE(fs::is_regular_file(heldSecond.pathTemp)) << capture.Dump();
    heldSecond.Finish();

    EXPECT_FALSE(capture.HasSubstring("Call ExportFailedSave() failed")) << capture.Dump();
    for (CPocketOperSave* pSave : vecSaves)
        EXPECT_FALSE(fs::exists(fs::path(pSave->GetTempSaveLayer().View()))) << pSave->GetTempSaveLayer().c_str();
    EXPECT_EQ((std::map<std::string, std::string> {{"save.dat", "saved game\n"}, {"which", "second"}}),
              Unpacked(FailedSaveFile(), m_dir / "unpacked"));
    EXPECT_EQ(std::set<std::string> {"QuillmoorSaveFail.dat"}, DocumentsEntries());
}

// Another process's export between writing its temporary and renaming it: its temporary stays
// while the process lives, and goes with the next export once the process died.
TEST_F(FailedSaveExport, AnExportInAnotherProcessKeepsItsTemporaryUntilItDies)
{
    HoldingChild other([] {
        auto* pReplacer = new CFileReplacer(krpath(FailedSaveFile().native()), "QuillmoorSaveFail-%lld.dat");
        return pReplacer->Write("another process's export");
    });
    ASSERT_TRUE(other.Holds());
    const std::set<std::string> setOther = DocumentsEntries();
    ASSERT_EQ(1u, setOther.size());
    const fs::path pathOther = Documents() / *setOther.begin();
    MakePocket(4);
    X().nOperationStatus = 2;
    for (const bool bAlive : {true, false})
    {
        if (!bAlive)
            other.Kill();
        LogCapture capture;
        OperationHold hold(SaveAndWait());
        ASSERT_NE(nullptr, hold.pOperation);
        EXPECT_FALSE(capture.HasSubstring("Call ExportFailedSave() failed")) << capture.Dump();
        EXPECT_EQ(bAlive, fs::exists(pathOther)) << bAlive;
        EXPECT_EQ(!bAlive, capture.Has("Removed stale temporary file '" + pathOther.string() + "'")) << bAlive;
        EXPECT_EQ((std::map<std::string, std::string> {{"save.dat", "saved game\n"}}),
                  Unpacked(FailedSaveFile(), m_dir / (bAlive ? "unpacked1" : "unpacked2")));
    }
}

} // namespace
