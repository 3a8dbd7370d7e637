// The calls into the extension for both generations, against the test extension.
#include "quillmoor/pocket/CExtension.h"

#include "TestExtensionLibrary.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketClientData.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/CPocketServerData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test calls Load with the variant it needs, so the members start empty.
class ExtensionCalls : public ::testing::Test
{
public:
    std::unique_ptr<TestExtensionLibrary> m_upLibrary;
    CRefPtr<CExtension> m_spExtension;
    CRefPtr<CPocket> m_spPocket;

    // Loads a variant and makes a pocket running it, with three layer folders.
    void Load(const std::string& strVariant, const char* szConnectAddress = "", PlayableType eType = PLAYABLE_TYPE_STANDARD,
              int nLayers = 3)
    {
        // The old pocket and extension are released before the assignment below replaces, and so
        // destroys, the previous library object.
        m_spPocket.Reset();
        m_spExtension.Reset();
        m_upLibrary = std::make_unique<TestExtensionLibrary>(strVariant);
        m_spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath(strVariant)));
        ASSERT_TRUE(m_spExtension);
        auto spProduct = CProduct::Create();
        auto spRelease = CRelease::Create(CQMVersion(CKRString("1")), false, spProduct);
        // The parameters text "-p" and the locale "fr" below are checked on the extension's side
        // in TextsCrossAsUtf8AndUtf16.
        auto spPlayable = CPlayable::Create("Quest", CQMVersion(), "", eType, CKRString("-p"), spRelease, "h");
        // Layer i gets the folder /c/li; with the default of 3 that gives /c/l1, /c/l2 and /c/l3,
        // in that order.
        for (int i = 1; i <= nLayers; ++i)
            spPlayable->AddLayer(CNamedLayer::Create(CKRString("L" + std::to_string(i)),
                                                     CLayer::Create(CKRString("/c/l" + std::to_string(i)), true)));
        CPocket::Fields fields;
        fields.objPlayableDesc = CPlayableDesc("P", CQMVersion(), "h", "", eType, "Quest", CQMVersion());
        fields.spServerLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString("fr"), CKRString());
        fields.spClientLaunchData = fields.spServerLaunchData;
        // Used by a client only when there is no connect address and no server of the pocket's
        // own.
        fields.strServerAddress = "server:1";
        fields.strConnectAddress = szConnectAddress;
        fields.spExtension = m_spExtension;
        fields.strPocketId = "pocket-7";
        m_spPocket = CRefPtr<CPocket>(new CPocket(fields));
    }
    // The test extension's control block: it records the last entry and arguments it was given and
    // holds the answers it will give.
    QMTestExtControl& X() { return *m_upLibrary->Control(); }
    void* StartServer()
    {
        EXPECT_TRUE(m_spPocket->StartServer());
        return m_spPocket->GetServer();
    }
    void* StartClient(int nRefreshRate = 0)
    {
        // Width, height, fullscreen and refresh rate, in the order the client data reads them
        // back.
        QXClientResolution objResolution{800, 600, true, nRefreshRate};
        // The render parent value 0x1234 is checked unchanged in
        // PassThroughCallsCarryTheirValuesUnchanged.
        return m_spExtension->StartClient(m_spPocket.Get(), CKRString("user-1"), objResolution, 0x1234);
    }
    std::string LastEntry() { return X().szLastEntry; }
    void TearDown() override
    {
        m_spPocket.Reset();
        m_spExtension.Reset();
    }
};

// ---- Which entry is called ----

struct EntryCase
{
    const char* szVariant;
    // Clears entries in the gen1 table after Load and before the server starts, forcing a fall
    // back to an older entry.
    std::function<void(QXFuncs&)> pfRemove;
    std::function<void(ExtensionCalls&)> pfCall;
    const char* szEntry;
};

TEST_F(ExtensionCalls, TheNewestPresentEntryIsCalled)
{
    auto Server = [](ExtensionCalls& t) { return t.m_spPocket->GetServer(); };
    auto GetServerData = [&](ExtensionCalls& t) {
        CPocketServerData data;
        EXPECT_TRUE(t.m_spExtension->GetServerData(Server(t), data));
    };
    // DestroyClient records its own entry, so the start entry is read first and written back
    // afterwards for the check.
    auto StartClient = [](ExtensionCalls& t) {
        void* qxClient = t.StartClient();
        const std::string strEntry = t.LastEntry();
        t.m_spExtension->DestroyClient(qxClient);
        snprintf(t.X().szLastEntry, sizeof(t.X().szLastEntry), "%s", strEntry.c_str());
    };
    auto NoChange = [](QXFuncs&) {};
    auto SetResolution = [](ExtensionCalls& t) {
        t.m_spExtension->SetClientResolution(t.m_spPocket->GetServer(), QXClientResolution{1, 2, false, 0});
    };
    const std::vector<EntryCase> vecCases = {
        {"gen1", NoChange, StartClient, "QX_StartClientV8"},
        {"gen1", [](QXFuncs& f) { f.QX_StartClientV8 = nullptr; }, StartClient, "QX_StartClientV3"},
        {"gen1_v1", NoChange, StartClient, "QX_StartClient"},
        {"gen1", NoChange, GetServerData, "QX_GetServerDataV7"},
        {"gen1", [](QXFuncs& f) { f.QX_GetServerDataV7 = nullptr; }, GetServerData, "QX_GetServerDataV4"},
        {"gen1_v1", NoChange, GetServerData, "QX_GetServerData"},
        {"gen1_v1", NoChange,
         [](ExtensionCalls& t) {
             CKRString strValue, strDisplay;
             EXPECT_TRUE(t.m_spExtension->GetServerAttrValue(t.m_spPocket->GetServer(), CKRString("a"), strValue, strDisplay));
         },
         "QX_GetServerAttrValue"},
        {"gen1", NoChange, SetResolution, "QX_SetClientResolutionV3"},
        {"gen1_v1", NoChange, SetResolution, "QX_SetClientResolution"},
        {"gen2", NoChange, StartClient, "QX2_StartClient"},
        {"gen2", NoChange, GetServerData, "QX2_GetServerData"},
    };
    for (const EntryCase& c : vecCases)
    {
        SCOPED_TRACE(std::string(c.szVariant) + " " + c.szEntry);
        Load(c.szVariant);
        // Only variants that have a gen1 table are changed; for gen2 the removal is skipped.
        if (X().pQXFuncs && m_spExtension->GetQXFuncs())
            c.pfRemove(*X().pQXFuncs);
        StartServer();
        // Cleared after StartServer, so only the entry reached by pfCall is left for the check.
        X().szLastEntry[0] = 0;
        c.pfCall(*this);
        EXPECT_EQ(LastEntry(), c.szEntry);
    }
}

TEST_F(ExtensionCalls, MissingEntriesFollowTheirRules)
{
    LogCapture capture;
    Load("gen2");
    void* qxServer = StartServer();
    void* qxClient = StartClient();
    QX2Funcs& f = *X().pQX2Funcs;
    f.QX2_StopClient = nullptr;
    f.QX2_GetClientStatus = nullptr;
    f.QX2_GetOperationStatus = nullptr;
    f.QX2_Join = nullptr;
    f.QX2_GetServerData = nullptr;
    f.QX2_GetServerAttrValue = nullptr;
    f.QX2_SetClientAttrValue = nullptr;
    f.QX2_HandleInputEvent = nullptr;
    EXPECT_FALSE(m_spExtension->StopClient(qxClient));
    EXPECT_TRUE(capture.Has("m_pQX2Funcs->QX2_StopClient is NULL"));
    // Missing status entries answer fixed values: 4 for client status with a line, and 2 for
    // operation status.
    EXPECT_EQ(m_spExtension->GetClientStatus(qxClient), 4);
    EXPECT_TRUE(capture.Has("m_pQX2Funcs->QX2_GetClientStatus is NULL"));
    int nOperation = 0;
    EXPECT_EQ(m_spExtension->GetOperationStatus(&nOperation), 2);
    EXPECT_EQ(m_spExtension->Join(qxServer, CKRString("n"), CKRString("id")), nullptr);
    EXPECT_TRUE(capture.Has("m_pQX2Funcs->QX2_Join is NULL"));
    // Getters answer true with their outputs untouched; setters 0 without a line.
    capture.Clear();
    CPocketServerData data;
    data.m_strAddress = "kept";
    EXPECT_TRUE(m_spExtension->GetServerData(qxServer, data));
    EXPECT_EQ(data.m_strAddress, "kept");
    CKRString strValue("v"), strDisplay("d");
    EXPECT_TRUE(m_spExtension->GetServerAttrValue(qxServer, CKRString("a"), strValue, strDisplay));
    EXPECT_EQ(strValue, "v");
    EXPECT_EQ(m_spExtension->SetClientAttrValue(qxClient, CKRString("a"), CKRString("b")), nullptr);
    EXPECT_FALSE(m_spExtension->HandleInputEvent(qxClient, 1, 2));
    // None of the getters or setters above logged anything.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    m_spExtension->DestroyClient(qxClient);

    // Generation 1 has no generation-2-only calls and, before version 5, no pocket ids.
    Load("gen1_v1");
    qxServer = StartServer();
    CKRString strPocketId;
    EXPECT_FALSE(m_spExtension->GetPocketId(qxServer, strPocketId));
    EXPECT_TRUE(capture.Has("m_pQXFuncs->QX_GetPocketIdV5 is NULL"));
    EXPECT_EQ(m_spExtension->SetPocketId(qxServer, CKRString("p")), nullptr);
    EXPECT_TRUE(capture.Has("m_pQXFuncs->QX_SetPocketIdV5 is NULL"));
    // Input events exist only in the gen2 table, so gen1 is refused with a line naming the missing
    // table.
    EXPECT_FALSE(m_spExtension->HandleInputEvent(qxServer, 1, 2));
    EXPECT_TRUE(capture.Has("m_pQX2Funcs is NULL"));
    EXPECT_FALSE(m_spExtension->DoClientsSupportOnFrameRendered());
}

TEST_F(ExtensionCalls, FalseAnswersAreReportedWithTheCallText)
{
    struct Case
    {
        const char* szVariant;
        std::function<bool(ExtensionCalls&)> pfCall;
        const char* szText;
    };
    const std::vector<Case> vecCases = {
        {"gen2", [](ExtensionCalls& t) { return t.StartClient() != nullptr; },
         "Call m_pQX2Funcs->QX2_StartClient(spClient.get(), &objPlayable2, strConnectToAddress.c_str(), "
         "rStrPocketID.c_str(), rStrUserID.c_str(), &objClientResolution, pvRenderParent) failed"},
        {"gen1", [](ExtensionCalls& t) { return t.StartClient() != nullptr; },
         "Call m_pQXFuncs->QX_StartClientV8(spClient.get(), &objPlayable, strConnectToAddress.GetWide().c_str(), "
         "rStrPocketID.GetWide().c_str(), rStrUserID.GetWide().c_str(), &objClientResolution, pvRenderParent) failed"},
        {"gen2", [](ExtensionCalls& t) { return t.m_spExtension->StopServer(t.m_spPocket->GetServer()); },
         "Call m_pQX2Funcs->QX2_StopServer(static_cast<QX2Server>(qxServer)) failed"},
        {"gen1",
         [](ExtensionCalls& t) {
             CPocketServerData data;
             data.m_strAddress = "kept";
             bool b = t.m_spExtension->GetServerData(t.m_spPocket->GetServer(), data);
             // Passes only when the call answered false and left the output untouched.
             return b || data.m_strAddress != "kept";
         },
         "Call m_pQXFuncs->QX_GetServerDataV7(static_cast<QXServer>(qxServer), &objServer) failed"},
        {"gen2",
         [](ExtensionCalls& t) {
             CKRString v, d;
             return t.m_spExtension->GetUserAttrValue(t.m_spPocket->GetServer(), CKRString("u"), CKRString("a"), v, d);
         },
         "Call m_pQX2Funcs->QX2_GetUserAttrValue(static_cast<QX2Server>(qxServer), rStrUserID.c_str(), "
         "rStrAttrName.c_str(), &objValue) failed"},
    };
    for (const Case& c : vecCases)
    {
        SCOPED_TRACE(c.szText);
        Load(c.szVariant, "connect:1");
        StartServer();
        // Every answer the test extension gives is set to false for this case.
        X().bStartResult = X().bStopResult = X().bDataResult = X().bAttrResult = false;
        LogCapture capture;
        EXPECT_FALSE(c.pfCall(*this));
        EXPECT_TRUE(capture.Has(c.szText)) << capture.Dump();
        // Stop and destroy are set back to true before the next Load releases this pocket.
        X().bStopResult = X().bDestroyResult = true;
    }
}

TEST_F(ExtensionCalls, DestroyFreesTheHandleEvenWhenTheExtensionAnswersFalse)
{
    Load("gen2");
    void* qxClient = StartClient();
    ASSERT_NE(qxClient, nullptr);
    X().bDestroyResult = false;
    LogCapture capture;
    EXPECT_FALSE(m_spExtension->DestroyClient(qxClient)); // AddressSanitizer reports a leaked record
    EXPECT_TRUE(capture.Has("Call m_pQX2Funcs->QX2_DestroyClient(static_cast<QX2Client>(qxClient)) failed"));
    X().bDestroyResult = true;
}

TEST_F(ExtensionCalls, RefreshRateIsIgnoredOnlyByTheOldestEntries)
{
    struct Case
    {
        const char* szVariant;
        int nRate;
        bool bLine;
    };
    // The oldest entries log that they drop a non-zero rate; gen1_v1 with 0 logs nothing, and gen1
    // carries the rate.
    for (const Case& c : {Case{"gen1_v1", 60, true}, Case{"gen1_v1", 0, false}, Case{"gen1", 60, false}})
    {
        Load(c.szVariant);
        LogCapture capture;
        void* qxClient = StartClient(c.nRate);
        EXPECT_EQ(capture.Has("Ignoring refresh rate of 60"), c.bLine);
        m_spExtension->FinishOperation(m_spExtension->SetClientResolution(qxClient, QXClientResolution{1, 2, true, c.nRate}));
        // The resolution call with the same rate repeats the result of the start call.
        EXPECT_EQ(capture.Find("Ignoring refresh rate of 60") != nullptr, c.bLine);
        m_spExtension->DestroyClient(qxClient);
    }
}

TEST_F(ExtensionCalls, TextsCrossAsUtf8AndUtf16)
{
    // Non-ASCII text that must come back byte for byte after crossing to gen1 (UTF-16) and to gen2
    // (UTF-8).
    const std::string strText = "Zo\xC3\xAB \xE6\x97\xA5 \xF0\x9F\x98\x80";
    for (const char* szVariant : {"gen1", "gen2"})
    {
        SCOPED_TRACE(szVariant);
        Load(szVariant);
        void* qxServer = StartServer();
        // Starting the server passed the pocket id, parameters, locale and all three layer
        // folders.
        EXPECT_STREQ(X().szLastPocketId, "pocket-7");
        EXPECT_STREQ(X().szLastParameters, "-p");
        EXPECT_STREQ(X().szLastLocale, "fr");
        ASSERT_EQ(X().nLastLayerDirs, 3u);
        EXPECT_STREQ(X().aszLastLayerDirs[2], "/c/l3");
        // The operation from Join is finished at once, so the record does not stay open.
        m_spExtension->FinishOperation(m_spExtension->Join(qxServer, CKRString(strText), CKRString("id")));
        EXPECT_EQ(std::string(X().szLastText), strText);
        // strText lives to the end of the iteration, longer than GetServerData reads this pointer.
        X().szServerAddress = strText.c_str();
        CPocketServerData data;
        ASSERT_TRUE(m_spExtension->GetServerData(qxServer, data));
        EXPECT_EQ(data.m_strAddress.ToStdString(), strText);
    }
}

// Bad text in an answer is converted as the string layer does, never copied through.
TEST_F(ExtensionCalls, InvalidTextInAnswersIsConvertedSafely)
{
    struct Case
    {
        const char* szVariant;
        const char* szAddress;
    };
    // Invalid UTF-8 for generation 2; an unpaired surrogate (from the extension's own UTF-16) for 1.
    for (const Case& c : {Case{"gen2", "ab\xFF" "cd"}, Case{"gen1", "ab\xED\xA0\x80" "cd"}})
    {
        SCOPED_TRACE(c.szVariant);
        Load(c.szVariant);
        void* qxServer = StartServer();
        X().szServerAddress = c.szAddress;
        CPocketServerData data;
        ASSERT_TRUE(m_spExtension->GetServerData(qxServer, data));
        // The valid prefix survives; the checks below show that neither bad sequence was copied
        // through.
        EXPECT_EQ(data.m_strAddress.substr(0, 2), "ab");
        EXPECT_EQ(data.m_strAddress.ToStdString().find('\xFF'), std::string::npos);
        EXPECT_EQ(data.m_strAddress.ToStdString().find("\xED\xA0\x80"), std::string::npos);
    }
}

TEST_F(ExtensionCalls, StartClientChoosesItsAddress)
{
    // A connect address is used as it is, without waiting.
    Load("gen2", "connect:9");
    StartServer();
    X().nServerStatuses = 0; // the server would never run
    m_spExtension->DestroyClient(StartClient());
    EXPECT_STREQ(X().szLastAddress, "connect:9");
    // No connect address and no server of its own: the server address.
    Load("gen2");
    m_spExtension->DestroyClient(StartClient());
    EXPECT_STREQ(X().szLastAddress, "server:1");
    // Its own server: waited for until it runs, then the address it reports.
    Load("gen2");
    StartServer();
    X().szServerAddress = "reported:3";
    m_spExtension->DestroyClient(StartClient());
    EXPECT_STREQ(X().szLastAddress, "reported:3");
    // The wait ended with the server reporting status 1.
    EXPECT_EQ(m_spPocket->GetServerStatus(), 1);
    // A server that stops before it runs ends the wait with no client.
    Load("gen1");
    StartServer();
    // A scripted status sequence of 0 and then 3. The server ends before it runs, which the line
    // reports with 3.
    X().anServerStatus[0] = 0;
    X().anServerStatus[1] = 3;
    X().nServerStatuses = 2;
    LogCapture capture;
    EXPECT_EQ(StartClient(), nullptr);
    EXPECT_TRUE(capture.Has("The pocket's server ended with status 3 before it ran."));
}

TEST_F(ExtensionCalls, HeadlessClientAndServerStartRules)
{
    LogCapture capture;
    Load("gen2");
    // An empty user id is refused by the check before the extension is called.
    EXPECT_EQ(m_spExtension->StartHeadlessClient(m_spPocket.Get(), CKRString("ctl"), CKRString()), nullptr);
    EXPECT_TRUE(capture.Has("!rStrUserID.empty() is false"));
    void* qxClient = m_spExtension->StartHeadlessClient(m_spPocket.Get(), CKRString("ctl"), CKRString("u"));
    ASSERT_NE(qxClient, nullptr);
    EXPECT_STREQ(X().szLastController, "ctl");
    m_spExtension->DestroyClient(qxClient);
    // Removing the gen2 start entry makes the pocket's StartServer fail with its own line.
    X().pQX2Funcs->QX2_StartServer = nullptr;
    EXPECT_FALSE(m_spPocket->StartServer());
    EXPECT_TRUE(capture.Has("Extension didn't have a StartServer function."));

    Load("gen1");
    // The gen1 table has no headless start, so the request answers null with a line.
    EXPECT_EQ(m_spExtension->StartHeadlessClient(m_spPocket.Get(), CKRString("ctl"), CKRString("u")), nullptr);
    EXPECT_TRUE(capture.Has("Extension didn't have a StartHeadlessClient function."));
}

TEST_F(ExtensionCalls, PassThroughCallsCarryTheirValuesUnchanged)
{
    Load("gen2");
    void* qxServer = StartServer();
    void* qxClient = StartClient();
    EXPECT_EQ(X().nLastRenderParent, 0x1234u);
    // The negative and largest int32 values reach the extension unchanged.
    EXPECT_TRUE(m_spExtension->HandleInputEvent(qxClient, -7, 0x7FFFFFFF));
    EXPECT_EQ(X().anLastWords[0], -7);
    EXPECT_EQ(X().anLastWords[1], 0x7FFFFFFF);
    EXPECT_TRUE(m_spExtension->NotifySaveFinished(qxServer, 12, SAVE_FAILED));
    EXPECT_EQ(X().anLastWords[0], 12);
    EXPECT_EQ(X().anLastWords[1], SAVE_FAILED);
    EXPECT_TRUE(m_spExtension->DoClientsSupportOnFrameRendered());
    // Static because a captureless lambda can convert to a plain function pointer and still update
    // it.
    static int s_nFrames = 0;
    int nUserData = 5;
    // The test extension calls the callback once with the user data, adding 5.
    EXPECT_TRUE(m_spExtension->SetFrameRenderedCallback(qxClient, [](void* pv) { s_nFrames += *static_cast<int*>(pv); },
                                                        &nUserData));
    EXPECT_EQ(s_nFrames, 5);
    LogCapture capture;
    EXPECT_FALSE(m_spExtension->SetFrameRenderedCallback(qxClient, nullptr, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pfCallback"));
    // A folder that does not exist still yields an operation, with status 1.
    void* pvOperation = m_spExtension->Save(qxServer, CKRString("/no/such/folder"));
    ASSERT_NE(pvOperation, nullptr);
    EXPECT_EQ(m_spExtension->GetOperationStatus(pvOperation), 1);
    EXPECT_TRUE(m_spExtension->FinishOperation(pvOperation));
    m_spExtension->DestroyClient(qxClient);
}

// ---- Data answers ----

TEST_F(ExtensionCalls, DataAnswersFillTheHostRecordsForEachVersion)
{
    struct Case
    {
        const char* szVariant;
        std::function<void(QXFuncs&)> pfRemove;
        bool bConnectedKnown;
        bool bRecordValues;
    };
    // gen1 without V7 cannot report connection state; gen1_v1 has no display texts, so displays
    // fall back to the values.
    const std::vector<Case> vecCases = {
        {"gen2", [](QXFuncs&) {}, true, true},
        {"gen1", [](QXFuncs&) {}, true, true},
        {"gen1", [](QXFuncs& f) { f.QX_GetServerDataV7 = nullptr; }, false, true},
        {"gen1_v1", [](QXFuncs&) {}, false, false},
    };
    for (const Case& c : vecCases)
    {
        SCOPED_TRACE(c.szVariant);
        Load(c.szVariant);
        if (m_spExtension->GetQXFuncs())
            c.pfRemove(*X().pQXFuncs);
        void* qxServer = StartServer();
        X().nServerValue = 42;
        X().nValidValues = 2;
        X().nServerAttrs = 2;
        X().aServerAttrs[0] = {"mode", "1", "One"};
        // Two definitions with the same name become one map entry, holding the later value "2".
        X().aServerAttrs[1] = {"mode", "2", "Two"}; // the later definition's value stays
        X().nUserAttrs = 2;
        X().aUserAttrs[0] = {"team", "", "Team"};
        X().aUserAttrs[1] = {"", "", ""};
        X().nUsers = 2;
        X().aUsers[0] = {"ann", "id-a", true, 2, {"red", "x"}};
        // A null user name and fewer values than definitions: the values pair with definitions in
        // order.
        X().aUsers[1] = {nullptr, "id-b", false, 1, {"blue"}}; // fewer values than definitions
        CPocketServerData data;
        ASSERT_TRUE(m_spExtension->GetServerData(qxServer, data));
        EXPECT_EQ(data.m_qxServer, qxServer);
        EXPECT_EQ(data.m_nServerValue, 42);
        ASSERT_EQ(data.m_vecServerAttrDefs.size(), 2u);
        ASSERT_EQ(data.m_mapServerAttrValues.size(), 1u);
        const CPocketAttrValue& value = data.m_mapServerAttrValues.at(CKRString("mode"));
        EXPECT_EQ(value.m_strValue, "2");
        EXPECT_EQ(value.m_strDisplay, c.bRecordValues ? "Two" : "2");
        const CPocketAttrDef& def = data.m_vecServerAttrDefs[0];
        EXPECT_EQ(def.m_strType, "int");
        EXPECT_EQ(def.m_strDisplayName, c.bRecordValues ? "One" : "");
        // The definition flags and lengths are the test extension's own fixed answers.
        EXPECT_TRUE(def.m_bHasMinLength && def.m_bIsMutex && !def.m_bHasMaxLength);
        EXPECT_EQ(def.m_nMinLength, 1);
        ASSERT_EQ(def.m_vecValidValues.size(), 2u);
        EXPECT_EQ(def.m_vecValidValues[1].m_strValue, "b");
        EXPECT_EQ(def.m_vecValidValues[1].m_strDisplay, c.bRecordValues ? "shown" : "b");
        ASSERT_EQ(data.m_vecUsers.size(), 2u);
        EXPECT_EQ(data.m_vecUsers[0].m_bIsConnected, c.bConnectedKnown);
        EXPECT_FALSE(data.m_vecUsers[1].m_bIsConnected);
        // A null user name becomes an empty name.
        EXPECT_EQ(data.m_vecUsers[1].m_strName, "");
        // The second, empty-named definition takes this user's second value, "x".
        EXPECT_EQ(data.m_vecUsers[0].m_mapValues.at(CKRString("")).m_strValue, "x");
        EXPECT_EQ(data.m_vecUsers[1].m_mapValues.size(), 1u);
        EXPECT_EQ(data.m_vecUsers[1].m_mapValues.at(CKRString("team")).m_strValue, "blue");
        EXPECT_EQ(data.m_vecUserAttrDefs.size(), 2u);

        // No users or definitions: the address and the number only.
        X().nServerAttrs = X().nUserAttrs = X().nUsers = 0;
        CPocketServerData empty;
        ASSERT_TRUE(m_spExtension->GetServerData(qxServer, empty));
        EXPECT_EQ(empty.m_strAddress, "127.0.0.1:7777");
        EXPECT_TRUE(empty.m_vecUsers.empty() && empty.m_mapServerAttrValues.empty());
    }
}

TEST_F(ExtensionCalls, ClientDataForEachVersion)
{
    for (const char* szVariant : {"gen2", "gen1", "gen1_v1"})
    {
        SCOPED_TRACE(szVariant);
        Load(szVariant);
        void* qxClient = StartClient();
        X().objClientResolution = QXClientResolution{640, 480, true, 75};
        X().nServerAttrs = 1;
        X().aServerAttrs[0] = {"vsync", "on", "On"};
        CPocketClientData data;
        ASSERT_TRUE(m_spExtension->GetClientData(qxClient, data));
        EXPECT_EQ(data.m_qxClient, qxClient);
        EXPECT_EQ(data.m_objResolution.m_nWidth, 640);
        EXPECT_TRUE(data.m_objResolution.m_bFullscreen);
        // The oldest entry reports no refresh rate, so 0 is read back there.
        EXPECT_EQ(data.m_objResolution.m_nRefreshRate, std::string(szVariant) == "gen1_v1" ? 0 : 75);
        EXPECT_EQ(data.m_mapClientAttrValues.at(CKRString("vsync")).m_strValue, "on");
        m_spExtension->DestroyClient(qxClient);
    }
}

TEST_F(ExtensionCalls, AttributeAnswersNeedBothTextsAndPocketIdsComeBack)
{
    LogCapture capture;
    Load("gen2");
    void* qxServer = StartServer();
    CKRString strValue, strDisplay;
    ASSERT_TRUE(m_spExtension->GetServerAttrValue(qxServer, CKRString("a"), strValue, strDisplay));
    EXPECT_EQ(strValue, "value");
    EXPECT_EQ(strDisplay, "display");
    X().szAttrDisplay = nullptr;
    // An answer is accepted only when both the value and the display text are present.
    EXPECT_FALSE(m_spExtension->GetServerAttrValue(qxServer, CKRString("a"), strValue, strDisplay));
    EXPECT_TRUE(capture.Has("objValue.m_szDisplay is NULL"));
    X().szAttrValue = nullptr;
    EXPECT_FALSE(m_spExtension->GetServerAttrValue(qxServer, CKRString("a"), strValue, strDisplay));
    EXPECT_TRUE(capture.Has("objValue.m_szValue is NULL"));
    CKRString strPocketId;
    ASSERT_TRUE(m_spExtension->GetPocketId(qxServer, strPocketId));
    EXPECT_EQ(strPocketId, "pocket");
    X().szPocketId = nullptr;
    EXPECT_FALSE(m_spExtension->GetPocketId(qxServer, strPocketId));
    EXPECT_TRUE(capture.Has("szPocketId is NULL"));

    Load("gen1_v1");
    qxServer = StartServer();
    X().szAttrValue = nullptr;
    // The oldest user attribute entry gives no value, and the call is refused.
    EXPECT_FALSE(m_spExtension->GetUserAttrValue(qxServer, CKRString("u"), CKRString("a"), strValue, strDisplay));
    EXPECT_TRUE(capture.Has("szAttrValue is NULL"));
}

// ---- Save results ----

TEST_F(ExtensionCalls, SaveResultsKeepTheFlaggedFoldersInOrder)
{
    for (const char* szVariant : {"gen2", "gen1"})
    {
        SCOPED_TRACE(szVariant);
        Load(szVariant);
        void* qxServer = StartServer();
        // The second of the three folders is flagged not to be kept.
        X().abKeep[1] = false;
        int nOperation = 0;
        LogCapture capture;
        CKRString strParameters;
        std::vector<CKRString> vecDirs;
        ASSERT_TRUE(m_spExtension->GetSaveResults(qxServer, &nOperation, strParameters, vecDirs));
        EXPECT_EQ(strParameters, "saved");
        EXPECT_EQ(vecDirs, (std::vector<CKRString>{"/c/l1", "/c/l3"}));
        // The lines come in reverse folder order, while the result keeps the folders in their
        // forward order.
        EXPECT_EQ(capture.Texts(),
                  (std::vector<std::string>{"Keeping: /c/l3", "Not keeping: /c/l2", "Keeping: /c/l1"}));
        X().szSaveParams = nullptr;
        // A result without parameters fails the whole call.
        EXPECT_FALSE(m_spExtension->GetSaveResults(qxServer, &nOperation, strParameters, vecDirs));
        EXPECT_TRUE(capture.Has("objSaveResults.m_szPlayableParams is NULL"));
    }
}

TEST_F(ExtensionCalls, OldestSaveResultsDropTheLoadedSavesLayer)
{
    struct Case
    {
        PlayableType eType;
        int nLayers;
        std::vector<CKRString> vecExpected;
        bool bLine;
    };
    // For gen1_v1, an auto-save drops its first layer; a save with no layers logs and yields
    // nothing; a standard playable keeps all three.
    for (const Case& c : {Case{PLAYABLE_TYPE_AUTO_SAVE, 3, {"/c/l2", "/c/l3"}, false},
                          Case{PLAYABLE_TYPE_SAVE, 0, {}, true},
                          Case{PLAYABLE_TYPE_STANDARD, 3, {"/c/l1", "/c/l2", "/c/l3"}, false}})
    {
        Load("gen1_v1", "", c.eType, c.nLayers);
        void* qxServer = StartServer();
        int nOperation = 0;
        LogCapture capture;
        CKRString strParameters;
        std::vector<CKRString> vecDirs;
        ASSERT_TRUE(m_spExtension->GetSaveResults(qxServer, &nOperation, strParameters, vecDirs));
        EXPECT_EQ(vecDirs, c.vecExpected);
        EXPECT_EQ(capture.Has("The loaded playable is a save but it has no layers!"), c.bLine);
    }
}

} // namespace
