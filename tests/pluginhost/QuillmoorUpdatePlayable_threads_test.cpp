// The update object of the real module through the host: its window opens the descriptor the page
// names, and its petition thread follows the status and then the install against a stand-in
// librarian on the librarian's own port, which is where the module's client connects.

#include "pluginhost/CPluginHost.h"

#include "PluginHostFixture.h"
#include "quillmoor/protocol/CLibrarianUser.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "support/StandInLibrarian.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

const char DESCRIPTOR[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<update>\n"
                          "  <product name=\"Moorland\"/>\n"
                          "  <content_warehouse server=\"cw.example\" port=\"8080\"/>\n"
                          "  <pointer value=\"moorland-live\"/>\n"
                          "</update>\n";

// The stand-in gives the status petition token 1 and the install petition token 2; polls of 1
// answer READY_TO_START with the plan's cost, polls of 2 the install status the test set; a
// forget gets OK.
class UpdatePlayableThroughHostOnLibrarianPort : public testing::Test
{
protected:
    UpdatePlayableThroughHostOnLibrarianPort()
    {
        m_objCost.m_uBytesToDownload = 400;
        m_objCost.m_uBytesToInstall = 600;
    }
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_host.load(QM_PLUGIN_MODULE, strError)) << strError;
    }

    std::string Respond(const std::string& strType, const std::string& strRequest)
    {
        if (strType == "StatusOfInstallCWProductRef")
            return StandInLibrarian::ReplyText(CLibrarianRes_Petition(1));
        if (strType == "AuthorizeInstallCWProductRef")
            return StandInLibrarian::ReplyText(CLibrarianRes_Petition(2));
        if (strType != "PetitionStatus")
            return StandInLibrarian::ReplyText(CLibrarianRes_OK());
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (strRequest.find("\"token\":2") != std::string::npos)
            return StandInLibrarian::ReplyText(CLibrarianRes_ChangePlanStatus(m_objInstallStatus));
        return StandInLibrarian::ReplyText(
            CLibrarianRes_ChangePlanStatus(CChangePlanStatus(CHANGE_STATE_READY_TO_START, m_objCost)));
    }
    void SetInstallStatus(ChangeState eState, std::uint64_t uDownloaded, std::uint64_t uInstalled)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_objInstallStatus = CChangePlanStatus(eState, m_objCost);
        m_objInstallStatus.GetProgress().m_uBytesDownloaded = uDownloaded;
        m_objInstallStatus.GetProgress().m_uBytesInstalled = uInstalled;
    }
    // Every request but the status polls, in order.
    std::vector<std::string> PetitionRequests() const
    {
        std::vector<std::string> vecRequests;
        for (const std::string& strRequest : m_librarian.Requests())
            if (strRequest.find("\"PetitionStatus\"") == std::string::npos)
                vecRequests.push_back(strRequest);
        return vecRequests;
    }
    qpk::CHostValue CallU(const std::string& strMethod) { return Call(m_host, "u", strMethod); }

    CQuillmoorLib::Scope m_library;
    TempDir m_dir;
    std::mutex m_mutex;
    CChangeCost m_objCost;
    CChangePlanStatus m_objInstallStatus;
    StandInLibrarian m_librarian {
        [this](const std::string& strType, const std::string& strRequest) { return Respond(strType, strRequest); },
        CLibrarianUser::LIBRARIAN_PORT};
    // Last, so its instances are gone before the stand-in stops answering.
    qph::CPluginHost m_host;
};

TEST_F(UpdatePlayableThroughHostOnLibrarianPort, FollowsTheStatusThenTheInstallToItsEnd)
{
    const std::string strUrl = "file://" + m_dir.WriteFile("moorland.qud", DESCRIPTOR).string();
    std::string strError;
    ASSERT_TRUE(m_host.embed("u", "application/x-quillmoor-update-playable", {{"data", strUrl}}, strError)) << strError;
    EXPECT_EQ(CallU("isReady"), qpk::CHostValue(false));
    EXPECT_TRUE(m_librarian.Requests().empty());

    // The window opens the descriptor; once parsed, its status petition is answered READY_TO_START.
    ASSERT_TRUE(m_host.attach("u", 300, 40, strError)) << strError;
    ASSERT_TRUE(WaitFor([&] { return CallU("isReady") == qpk::CHostValue(true); }));
    EXPECT_EQ(CallU("getBytesToDownload"), qpk::CHostValue(400u));
    EXPECT_EQ(CallU("getBytesToInstall"), qpk::CHostValue(600u));
    EXPECT_EQ(CallU("getProgress"), qpk::CHostValue(0u));
    EXPECT_EQ(CallU("shouldUpdate"), qpk::CHostValue(true));
    EXPECT_EQ(CallU("hasFinished"), qpk::CHostValue(false));
    const CCWProductRef objRef(CKRString("moorland-live"));
    const CCWConnectData objConnect(CKRString("cw.example"), 8080, CProxyCredentials());
    const std::string strStatusRequest =
        StandInLibrarian::RequestText(*CLibrarianReq_StatusOfInstallCWProductRef::Create(objRef, objConnect));
    EXPECT_EQ(m_librarian.Requests().at(0), strStatusRequest);

    // The page starts the install: halfway through, then finished.
    SetInstallStatus(CHANGE_STATE_IN_PROGRESS, 200, 300);
    EXPECT_EQ(CallU("startUpdating"), qpk::CHostValue(true));
    ASSERT_TRUE(WaitFor([&] { return CallU("getProgress") == qpk::CHostValue(50u); }));
    EXPECT_EQ(CallU("getBytesDownloaded"), qpk::CHostValue(200u));
    EXPECT_EQ(CallU("getBytesInstalled"), qpk::CHostValue(300u));
    SetInstallStatus(CHANGE_STATE_FINISHED, 400, 600);
    ASSERT_TRUE(WaitFor([&] { return CallU("hasFinished") == qpk::CHostValue(true); }));
    EXPECT_EQ(CallU("getProgress"), qpk::CHostValue(100u));
    EXPECT_EQ(CallU("shouldUpdate"), qpk::CHostValue(false));
    EXPECT_EQ(CallU("hasErrors"), qpk::CHostValue(false));

    // Each petition was forgotten when its thread stopped: the status one at startUpdating, the
    // install one by the destruction at the latest.
    ASSERT_TRUE(m_host.destroy("u", strError)) << strError;
    EXPECT_EQ(
        PetitionRequests(),
        (std::vector<std::string> {strStatusRequest, R"({"type":"PetitionForget","token":1})",
                                   StandInLibrarian::RequestText(
                                       *CLibrarianReq_AuthorizeInstallCWProductRef::Create(objRef, objConnect, false)),
                                   R"({"type":"PetitionForget","token":2})"}));
}

} // namespace
