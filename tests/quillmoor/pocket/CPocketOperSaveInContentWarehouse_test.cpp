// A save handed to the librarian in an AddSavePlayable petition: against the real librarian on
// its port, and against a scripted one for the states a librarian answers.
#include "quillmoor/pocket/CPocketOperSaveInContentWarehouse.h"

#include "../protocol/LibraryScope.h"
#include "SaveFixture.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/CContentLibrarianGateway.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "support/CLibrarianSocketClient.h"
#include "support/CRecordingLibrarian.h"
#include "support/SteppingClock.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace savetest;

namespace {

// Copies the string's view into a std::string, so that comparisons and failure messages use
// standard strings.
std::string Text(const CKRString& str)
{
    return std::string(str.View());
}

using SaveInContentWarehouseOnLibrarianPort = SaveFixture;

// End to end: a real librarian gateway over the fixture's content folder, with the pocket reaching
// it through a socket client on the default port with a 10-second timeout.
TEST_F(SaveInContentWarehouseOnLibrarianPort, TheLibrarianAddsTheSaveAndItsResultsComeBack)
{
    LibraryScope objLibrary;
    std::shared_ptr<CContentLibrarianGateway> spGateway =
        CContentLibrarianGateway::Create(CContentLocator(CKRString(Content().native())));
    ASSERT_TRUE(spGateway);
    const std::shared_ptr<CContentLibrarian> spLibrarian = spGateway->GetLibrarian();
    std::atomic<bool> bStop {false};
    // The librarian advances only through MainThreadUpdate, so a thread keeps calling it until the
    // save has finished waiting.
    std::thread threadMain([&] {
        while (!bStop)
            spLibrarian->MainThreadUpdate();
    });
    MakePocket(
        1, fs::path(),
        std::make_shared<CLibrarianSocketClient>(CLibrarianSocketClient::DEFAULT_PORT, std::chrono::seconds(10)));
    InfoLog log;
    OperationHold hold(SaveAndWait(PLAYABLE_TYPE_SAVE, "Warehouse"));
    // The loop is stopped and joined before any check, so the librarian is no longer running while
    // results are read.
    bStop = true;
    threadMain.join();
    ASSERT_NE(nullptr, hold.pOperation);
    auto* pOperation = static_cast<CPocketOperSave*>(hold.pOperation);
    ASSERT_EQ(OPER_STATUS_FINISHED, pOperation->GetStatus()) << log.m_capture.Dump();
    EXPECT_EQ(SAVE_SUCCEEDED, LastResult());

    // The folder was made where the librarian takes saves from, and it took it.
    const fs::path pathTemp(pOperation->GetTempSaveLayer().View());
    // The temporary save layer sat under .TempSaveLayers in the content folder, and it is gone
    // because the librarian took it.
    EXPECT_EQ((Content() / ".TempSaveLayers").native(), pathTemp.parent_path().native());
    EXPECT_FALSE(fs::exists(pathTemp));
    const std::string strHash = Text(pOperation->GetNewPlayableHash());
    // A new playable hash is expected to be 64 lowercase hex characters.
    ASSERT_TRUE(IsLowerHex64(strHash)) << strHash;
    EXPECT_FALSE(pOperation->GetNewPlayablePath().empty());

    // The product is reloaded with its saves, to show that the new save exists under that hash
    // with the name, parameters and saved-from hash that were passed in.
    const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(CKRString(ProductFile().native()));
    ASSERT_TRUE(spProduct->LoadProduct(CProduct::LOAD_SAVES));
    const std::shared_ptr<CPlayable> spSave = spProduct->GetPlayableByHash(CKRString(strHash));
    ASSERT_TRUE(spSave);
    EXPECT_EQ("Warehouse", Text(spSave->GetName()));
    EXPECT_EQ("saved", Text(spSave->GetParameters()));
    EXPECT_EQ(m_strRunningHash, Text(spSave->GetSavedFromPlayableHash()));
}

// Keeps the save description of each add-save petition.
class DescRecordingLibrarian : public CRecordingLibrarian
{
public:
    // Stores a copy of the description under the mutex, then delegates, so the base class still
    // counts the call and gives its scripted answer.
    bool PetitionAddSavePlayable(std::int32_t* pnPetitionToken, const CSavePlayableDesc& rDesc) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_optDesc = rDesc;
        }
        return CRecordingLibrarian::PetitionAddSavePlayable(pnPetitionToken, rDesc);
    }
    // Returns a copy of the last description, or nothing if no petition was made.
    std::optional<CSavePlayableDesc> Desc()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_optDesc;
    }

private:
    std::mutex m_mutex;
    std::optional<CSavePlayableDesc> m_optDesc;
};

// Runs the save against a scripted librarian, with waits measured on a clock that moves only when
// the test advances it.
class SaveInContentWarehouse : public SaveFixture
{
public:
    // The operation at its writing step, stepped by hand.
    CPocketOperSave* AtWritingStep()
    {
        MakePocket(1, fs::path(), m_spLibrarian);
        // Two Perform calls bring the auto-save to its writing step. The next Perform sends the
        // petition.
        CPocketOperSave* pOperation =
            CPocketOperSave::Create(m_spPocket, PLAYABLE_TYPE_AUTO_SAVE, CKRString("W"), CKRString("d"), 2, 0);
        EXPECT_TRUE(pOperation && pOperation->Perform() && pOperation->Perform());
        return pOperation;
    }

    // Each test gets a fresh librarian, and a test may replace it before calling AtWritingStep.
    std::shared_ptr<DescRecordingLibrarian> m_spLibrarian = std::make_shared<DescRecordingLibrarian>();
    SteppingClock m_clock;
};

// While the petition works, its status is asked at once and then at most once a second.
TEST_F(SaveInContentWarehouse, APetitionAtWorkIsAskedAgainAtMostOnceASecond)
{
    CChangePlanStatus objFinished(CHANGE_STATE_FINISHED);
    ASSERT_TRUE(objFinished.SetNewPlayableInfo(CKRString(std::string(64, 'b')), CKRString("/some/where")));
    // Each status request takes the next scripted answer in turn: unknown, then in progress, then
    // finished.
    m_spLibrarian->ScriptStatuses(
        {CChangePlanStatus(CHANGE_STATE_UNKNOWN), CChangePlanStatus(CHANGE_STATE_IN_PROGRESS), objFinished});
    OperationHold hold(AtWritingStep());
    auto* pOperation = static_cast<CPocketOperSave*>(hold.pOperation);
    const auto Asked = [&] { return m_spLibrarian->CountCalls("RequestPetitionStatus"); };
    // This Perform sends the petition and asks for its status at once. The unknown answer leaves
    // the save waiting.
    EXPECT_TRUE(pOperation->Perform());
    EXPECT_EQ(1u, m_spLibrarian->CountCalls("PetitionAddSavePlayable"));
    EXPECT_EQ(1u, Asked());
    EXPECT_TRUE(pOperation->Perform());
    // At 999 ms no new request is made. At exactly 1000 ms the second request gets "in progress",
    // and the status stays pending.
    m_clock.Advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(pOperation->Perform());
    EXPECT_EQ(1u, Asked());
    m_clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(pOperation->Perform());
    EXPECT_EQ(2u, Asked());
    EXPECT_EQ(OPER_STATUS_PENDING, pOperation->GetStatus());
    // One more second gives the third request, which gets "finished", and its hash and path become
    // the operation's.
    m_clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(pOperation->Perform());
    EXPECT_EQ(3u, Asked());
    EXPECT_EQ(1u, m_spLibrarian->CountCalls("PetitionAddSavePlayable"));
    ASSERT_EQ(OPER_STATUS_FINISHED, pOperation->GetStatus());
    EXPECT_EQ(std::string(64, 'b'), Text(pOperation->GetNewPlayableHash()));
    EXPECT_EQ("/some/where", Text(pOperation->GetNewPlayablePath()));
    EXPECT_EQ(SAVE_SUCCEEDED, LastResult());

    // What the petition carried: the running playable's hash as saved-from, the extension's
    // parameters, the folder it wrote, the pocket's locale.
    const std::optional<CSavePlayableDesc> optDesc = m_spLibrarian->Desc();
    ASSERT_TRUE(optDesc);
    EXPECT_EQ(PRODUCT, Text(optDesc->GetPlayableDesc().GetProduct()));
    EXPECT_EQ("1.0", Text(optDesc->GetPlayableDesc().GetRelease().ToString()));
    EXPECT_EQ("tk", Text(optDesc->GetPlayableDesc().GetOwner()));
    EXPECT_EQ(PLAYABLE_TYPE_AUTO_SAVE, optDesc->GetPlayableDesc().GetType());
    EXPECT_EQ("W", Text(optDesc->GetPlayableDesc().GetName()));
    EXPECT_EQ("saved", Text(optDesc->GetPlayableParams()));
    EXPECT_EQ(m_strRunningHash, Text(optDesc->GetRunningPlayableHash()));
    EXPECT_EQ(m_strRunningHash, Text(optDesc->GetSavedFromPlayableHash()));
    EXPECT_EQ(pOperation->GetTempSaveLayer(), optDesc->GetSaveLayerDir());
    // The base layer's folder is among the layer folders the librarian is told to keep.
    EXPECT_EQ(1u, optDesc->GetLayerDirsToKeep().count(CKRString(m_pathBaseLayer.native())));
    EXPECT_EQ("en", Text(optDesc->GetLocale()));
    EXPECT_EQ("d", Text(optDesc->GetSaveDesc()));
}

// Ready-to-start, blocked and error each make Perform return false. After MarkFailed, the log
// names the state, the result is SAVE_FAILED, and the written folder has been exported and
// removed.
TEST_F(SaveInContentWarehouse, AnyOtherStateFailsTheSaveNamingIt)
{
    for (const ChangeState eState : {CHANGE_STATE_READY_TO_START, CHANGE_STATE_BLOCKED, CHANGE_STATE_ERROR})
    {
        m_spLibrarian->ScriptStatuses({CChangePlanStatus(eState)});
        OperationHold hold(AtWritingStep());
        auto* pOperation = static_cast<CPocketOperSave*>(hold.pOperation);
        LogCapture capture;
        EXPECT_FALSE(pOperation->Perform());
        pOperation->MarkFailed();
        const std::string strState = Text(CChangePlanStatus::ConvertChangeStateToString(eState));
        EXPECT_TRUE(capture.Has("Unexpected change state " + strState + " for add save playable request."))
            << capture.Dump();
        EXPECT_EQ(SAVE_FAILED, LastResult());
        // The folder the librarian did not take is exported and removed.
        EXPECT_FALSE(fs::exists(fs::path(pOperation->GetTempSaveLayer().View())));
        EXPECT_TRUE(fs::exists(FailedSaveFile()));
    }
}

TEST_F(SaveInContentWarehouse, ARefusedPetitionOrStatusFailsTheSave)
{
    for (const char* szSlot : {"PetitionAddSavePlayable", "RequestPetitionStatus"})
    {
        // A fresh librarian for each slot keeps the previous failing flag from carrying over.
        m_spLibrarian = std::make_shared<DescRecordingLibrarian>();
        m_spLibrarian->SetFailing(szSlot, true);
        OperationHold hold(AtWritingStep());
        LogCapture capture;
        EXPECT_FALSE(hold.pOperation->Perform()) << szSlot;
        EXPECT_TRUE(capture.HasSubstring(std::string("Call m_spLibrarian->") + szSlot)) << capture.Dump();
    }
    // A pocket without a librarian.
    m_spLibrarian.reset();
    OperationHold hold(AtWritingStep());
    LogCapture capture;
    EXPECT_FALSE(hold.pOperation->Perform());
    EXPECT_TRUE(capture.Has("m_spLibrarian is NULL"));
}

} // namespace
