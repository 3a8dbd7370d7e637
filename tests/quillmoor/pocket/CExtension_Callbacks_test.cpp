// The host callbacks the extension makes into its pocket, called through the host table the
// test extension was given.
#include "quillmoor/pocket/CExtension.h"

#include "../../krsrc/chromium/ScopedProxyEnvironment.h"
#include "../services/ScriptedCredentialPrompt.h"
#include "TestExtensionLibrary.h"
#include "krcommon/AddressForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketSaveSuspender.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// An address as the log lines write it.
std::string AddressText(const void* pv)
{
    // Formats with the same KR_ADDRESS_FORMAT and AddressForLog pair the refusal lines must use,
    // so the result can be compared with whole captured lines. snprintf truncates rather than
    // overruns if the text is longer than the 32-byte buffer.
    char szText[32];
    std::snprintf(szText, sizeof(szText), KR_ADDRESS_FORMAT, AddressForLog(pv));
    return szText;
}

// An operation whose destructor sets a flag the caller owns, so a test can see the moment the last
// reference goes. Perform always succeeds. The destructor is protected, so outside code cannot
// delete it directly; the tests end it with Release or through the host's finish callback.
class CountedOperation : public CQuillmoorOperation
{
public:
    explicit CountedOperation(bool* pbDeleted) : m_pbDeleted(pbDeleted) {}
    bool Perform() override { return true; }

protected:
    ~CountedOperation() override { *m_pbDeleted = true; }

private:
    // Points into the test's stack frame, so the flag must outlive the operation; each test keeps
    // it in scope past the point where the operation is released.
    bool* m_pbDeleted;
};

// Builds a pocket that has only the gen2 extension in its fields: no operation queue, no save
// suspender and no launch data. The tests on stop notifications and saves without a queue rely on
// exactly that. m_objHandle is the handle record passed to the callbacks.
class ExtensionCallbacks : public ::testing::Test
{
public:
    // Declared before m_spExtension, so it is constructed first and destroyed last, after TearDown
    // has reset the extension and the pocket.
    std::unique_ptr<TestExtensionLibrary> m_upLibrary = std::make_unique<TestExtensionLibrary>("gen2");
    CRefPtr<CExtension> m_spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    CRefPtr<CPocket> m_spPocket;
    // Value-initialised, so every field starts at zero; SetUp fills only m_pvPocket, and tests
    // that need a handle without a pocket build their own.
    QXHandleRecord m_objHandle{};

    // Read when the fixture is constructed, before SetUp lowers the level, so TearDown can restore
    // whatever level the surrounding run used.
    int m_nOldLevel = QUILLMOOR.GetMaxOutputLogLevel();

    void SetUp() override
    {
        // The operations' own lines are debug lines.
        QUILLMOOR.SetMaxOutputLogLevel(LVL_DEBUG);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing extension.
        ASSERT_TRUE(m_spExtension);
        CPocket::Fields fields;
        fields.spExtension = m_spExtension;
        m_spPocket = CRefPtr<CPocket>(new CPocket(fields));
        // A raw pointer with no reference of its own; it stays valid only while m_spPocket holds
        // the pocket, that is until TearDown.
        m_objHandle.m_pvPocket = m_spPocket.Get();
    }
    // The host table held by the loaded library. Calling through it exercises the exported entry
    // points with their own argument checks, rather than CPocket members directly.
    QM2Funcs& Host() { return *(*m_upLibrary)->pQM2Funcs; }
    void TearDown() override
    {
        QUILLMOOR.SetMaxOutputLogLevel(m_nOldLevel);
        // The pocket goes first because it was given the extension in its fields; the extension is
        // reset after it.
        m_spPocket.Reset();
        m_spExtension.Reset();
    }
};

// Each setter reaches its own code of the pocket; a reported 0 counts.
TEST_F(ExtensionCallbacks, CodeSettersReachThePocket)
{
    // Seeded with 5 so the first check shows that an unset client exit code leaves the output
    // alone.
    std::int32_t n = 5;
    EXPECT_FALSE(m_spPocket->GetClientExitCode(n));
    EXPECT_EQ(5, n);
    // The getters differ on an unset code: this one answers false but still writes 0 into n, which
    // was 5 before.
    EXPECT_FALSE(m_spPocket->GetServerFailErrorCode(n));
    EXPECT_EQ(0, n);

    // A 0 exit code is kept and later reported with true, so whether a code was set is tracked
    // apart from its value. A negative value such as -3 also passes through unchanged. The first
    // argument may be null for all four setters.
    EXPECT_TRUE(Host().QM2_SetClientExitCode(nullptr, &m_objHandle, 0));
    EXPECT_TRUE(Host().QM2_SetServerExitCode(nullptr, &m_objHandle, 12));
    EXPECT_TRUE(Host().QM2_SetClientFailErrorCode(nullptr, &m_objHandle, -3));
    EXPECT_TRUE(Host().QM2_SetServerFailErrorCode(nullptr, &m_objHandle, 44));
    // Reset to 9 so each EXPECT_EQ below proves that its getter wrote a value.
    n = 9;
    EXPECT_TRUE(m_spPocket->GetClientExitCode(n));
    EXPECT_EQ(0, n);
    EXPECT_TRUE(m_spPocket->GetServerExitCode(n));
    EXPECT_EQ(12, n);
    EXPECT_TRUE(m_spPocket->GetClientFailErrorCode(n));
    EXPECT_EQ(-3, n);
    EXPECT_TRUE(m_spPocket->GetServerFailErrorCode(n));
    EXPECT_EQ(44, n);
}

TEST_F(ExtensionCallbacks, BadHandlesAreRefused)
{
    // A record whose pocket pointer is null, as opposed to a null handle; both kinds are refused.
    QXHandleRecord objNoPocket{};
    LogCapture capture;
    // A null handle is refused with a line that names the parameter: the client setter names
    // pClient and the server setter names pServer.
    EXPECT_FALSE(Host().QM2_SetClientExitCode(nullptr, nullptr, 1));
    EXPECT_TRUE(capture.Has("Handed in NULL pClient"));
    EXPECT_FALSE(Host().QM2_SetServerFailErrorCode(nullptr, nullptr, 1));
    EXPECT_TRUE(capture.Has("Handed in NULL pServer"));
    // Cleared so the "pPocket is NULL" check below can only be met by the three calls after this
    // point. The check needs just one of them to log it.
    capture.Clear();
    EXPECT_FALSE(Host().QM2_SetServerExitCode(nullptr, &objNoPocket, 1));
    EXPECT_FALSE(Host().QM2_NotifyServerWantsToStop(nullptr, &objNoPocket));
    EXPECT_FALSE(Host().QM2_NotifyClientWantsToStop(nullptr, nullptr));
    EXPECT_TRUE(capture.Has("pPocket is NULL"));
}

// Without a queue the quit operation cannot be queued: false, and it is gone at once.
TEST_F(ExtensionCallbacks, StopNotificationWithoutQueue)
{
    LogCapture capture;
    // m_objHandle does carry a pocket, but that pocket was built without an operation queue, so
    // queueing fails.
    EXPECT_FALSE(Host().QM2_NotifyServerWantsToStop(nullptr, &m_objHandle));
    EXPECT_TRUE(capture.Has("Handed in NULL spQueue"));
    // The quoted call text shows the quit operation is constructed before the queue is found
    // missing. The following destruction line shows it is freed at once rather than left behind.
    EXPECT_TRUE(capture.Has(
        "Call Helper_QueueAndForgetOperation(pPocket->GetOperationQueue(), new CPocketOperQuit(pPocket)) failed"));
    // Matched as a substring because the destruction line has more text than this prefix.
    EXPECT_TRUE(capture.HasSubstring("Destroying operation"));
}

// One row of the proxy table: environment variables to set, the URL asked about, the expected
// answer text, and an extra whole log line that must appear, or null when none is checked.
struct ProxyCase
{
    std::vector<std::pair<const char*, const char*>> vecVariables;
    const char* szURL;
    const char* szAnswer;
    const char* szLine;
};

TEST_F(ExtensionCallbacks, ProxyServerForURL)
{
    const ProxyCase aCases[] = {
        {{}, "https://w.example.com/", "direct", "No proxy type given, trying direct connection."},
        {{{"http_proxy", "proxy.corp:8080"}}, "http://w.example.com/", "http://proxy.corp:8080", nullptr},
        {{{"https_proxy", "https://secure.corp"}}, "https://w.example.com/", "https://secure.corp:443", nullptr},
        {{{"all_proxy", "socks5://s.corp"}}, "https://w.example.com/", "socks5://s.corp:1080", nullptr},
        {{{"ALL_PROXY", "socks4://s.corp:1085"}}, "http://w.example.com/", "socks4://s.corp:1085", nullptr},
        {{{"https_proxy", "direct://"}}, "https://w.example.com/", "direct", nullptr},
        {{{"https_proxy", "gopher://odd.corp:70"}},
         "https://w.example.com/",
         "direct",
         "Unknown proxy type given, trying direct connection."},
    };
    for (const auto& rCase : aCases)
    {
        // A fresh guard for each case, ended with the iteration, so the variables set for one case
        // do not reach the next.
        ScopedProxyEnvironment env;
        for (const auto& [szName, szValue] : rCase.vecVariables)
            env.Set(szName, szValue);
        LogCapture capture;
        // The answer is allocated by the host and is handed back through QM2_Free below.
        QM2Char* szAnswer = Host().QM2_GetProxyServerForURL(nullptr, rCase.szURL);
        // ASSERT stops the case on a null answer before the string compare would read it.
        ASSERT_NE(nullptr, szAnswer) << rCase.szURL;
        EXPECT_EQ(std::string(rCase.szAnswer), szAnswer) << rCase.szURL;
        Host().QM2_Free(nullptr, szAnswer);
        if (rCase.szLine)
        {
            EXPECT_TRUE(capture.Has(rCase.szLine)) << capture.Dump();
        }
        // Every answer, "direct" included, logs a line that begins with the URL asked about.
        EXPECT_TRUE(capture.HasSubstring("For URL " + std::string(rCase.szURL) + " found proxy with protocol")) << capture.Dump();
    }
}

TEST_F(ExtensionCallbacks, ProxyServerForURLFailures)
{
    ScopedProxyEnvironment env;
    // A proxy URL with an empty host makes the resolver fail. The callback then answers null
    // rather than falling back to "direct".
    env.Set("https_proxy", "http://:1");
    LogCapture capture;
    // A null URL is refused before any resolution is tried.
    EXPECT_EQ(nullptr, Host().QM2_GetProxyServerForURL(nullptr, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL szURL"));
    EXPECT_EQ(nullptr, Host().QM2_GetProxyServerForURL(nullptr, "https://w.example.com/"));
    EXPECT_TRUE(capture.Has("Call objProxyResolver.ResolveProxy(szURL, &objProxyServer) failed"));
    // A type the resolver never gives.
    QM2Char* szAnswer = CExtension::HelperQM2_ProxyTextFor(9, CKRString("h"), 1, "u");
    EXPECT_EQ(std::string("direct"), szAnswer);
    // The builder's answer is freed with the host's own free, the same way the callback answers
    // are.
    Host().QM2_Free(nullptr, szAnswer);
    EXPECT_TRUE(capture.Has("Unknown proxy type 9, trying direct connection."));
    EXPECT_TRUE(capture.Has("For URL u found proxy with protocol 'direct', host h and port 1"));
}

// Asked, then cached for the same host and realm, then refused for another: the record gets
// host copies only on success, and no line names a password.
TEST_F(ExtensionCallbacks, ProxyCredentials)
{
    ScopedScriptedPrompt prompt;
    // Only one answer is scripted, an OK with a user name and password; the later showing of the
    // prompt does not succeed.
    prompt->Script({CREDENTIAL_PROMPT_OK, u"alice", u"pw-s3cret"});
    LogCapture capture;
    // Both pointers start null; on success the callback writes newly allocated copies into them,
    // which the test frees through QM2_Free.
    QM2ProxyCredentials objRecord{nullptr, nullptr};
    ASSERT_TRUE(Host().QM2_GetProxyCredentials(nullptr, "ext-proxy.corp", "realm", &objRecord));
    EXPECT_EQ(std::string("alice"), objRecord.m_szUserName);
    EXPECT_EQ(std::string("pw-s3cret"), objRecord.m_szPassword);
    // The allocation line names the user name; the loop at the end checks that no line ever
    // carries the password.
    EXPECT_TRUE(capture.Has("Allocating QM2Char for alice"));
    Host().QM2_Free(nullptr, objRecord.m_szUserName);
    Host().QM2_Free(nullptr, objRecord.m_szPassword);

    QM2ProxyCredentials objCached{nullptr, nullptr};
    // Same host and realm: answered from the cache, and the prompt count of 1 below shows that it
    // was not shown again.
    ASSERT_TRUE(Host().QM2_GetProxyCredentials(nullptr, "ext-proxy.corp", "realm", &objCached));
    EXPECT_EQ(std::string("pw-s3cret"), objCached.m_szPassword);
    EXPECT_EQ(1u, prompt->GetShown().size());
    Host().QM2_Free(nullptr, objCached.m_szUserName);
    Host().QM2_Free(nullptr, objCached.m_szPassword);

    // Writable arrays so the record can hold them. Afterwards they are compared by address to show
    // that a failed request leaves the caller's pointers in place.
    char szUser[] = "bob";
    char szPassword[] = "pw-0ld";
    QM2ProxyCredentials objRefused{szUser, szPassword};
    // A record that already carries credentials makes the host offer them to the user again, with
    // the passed user name filled in. This time the prompt does not succeed and the call answers
    // false.
    EXPECT_FALSE(Host().QM2_GetProxyCredentials(nullptr, "ext-proxy.corp", "realm", &objRefused));
    EXPECT_TRUE(capture.Has(
        "Call CQuillmoorToolkit::GetSystemProxyCredentials(strHost, strRealm, &objCredentials) failed"));
    EXPECT_EQ(szUser, objRefused.m_szUserName);
    EXPECT_EQ(szPassword, objRefused.m_szPassword);
    // The refused credentials were offered again to the user.
    ASSERT_EQ(2u, prompt->GetShown().size());
    EXPECT_EQ(u"bob", prompt->GetShown()[1].strUsername);

    // Scans every captured line for the password prefix, so neither the scripted password nor the
    // one passed in may appear in any log text.
    for (const auto& str : capture.Texts())
        EXPECT_EQ(std::string::npos, str.find("pw-")) << str;
}

TEST_F(ExtensionCallbacks, ProxyCredentialsRefuseNulls)
{
    char szUser[] = "bob";
    // The password pointer starts null and the user pointer is set, so the check afterwards can
    // tell that neither was written.
    QM2ProxyCredentials objRecord{szUser, nullptr};
    LogCapture capture;
    // Each null argument is refused on its own, with a line naming that argument.
    EXPECT_FALSE(Host().QM2_GetProxyCredentials(nullptr, nullptr, "r", &objRecord));
    EXPECT_FALSE(Host().QM2_GetProxyCredentials(nullptr, "h", nullptr, &objRecord));
    EXPECT_FALSE(Host().QM2_GetProxyCredentials(nullptr, "h", "r", nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL szProxyHost"));
    EXPECT_TRUE(capture.Has("Handed in NULL szProxyRealm"));
    EXPECT_TRUE(capture.Has("Handed in NULL pProxyCredentials"));
    // Refusal leaves the record exactly as the caller passed it.
    EXPECT_EQ(szUser, objRecord.m_szUserName);
    EXPECT_EQ(nullptr, objRecord.m_szPassword);
}

// Records the last request and answers with its own operation.
class TestSuspender : public CPocketSaveSuspender
{
public:
    // A copy of the arguments of the last SavePocketServer request.
    struct Save
    {
        PlayableType eType;
        std::string strName, strDesc;
        std::int32_t nSaveID, nMaxAutoSaves;
    };
    CQuillmoorOperation* SavePocketServer(CPocket*, PlayableType eSaveType, const CKRString& rStrSaveName,
                                          const CKRString& rStrSaveDesc, std::int32_t nSaveID,
                                          std::int32_t nMaxAutoSaves) override
    {
        // The strings are copied into std::string so the record does not depend on the caller's
        // strings after the call returns.
        m_optSave = Save{eSaveType, rStrSaveName.ToStdString(), rStrSaveDesc.ToStdString(), nSaveID, nMaxAutoSaves};
        // Returns the preset operation as it is; when it is null, the host callback answers null
        // with a line, as tested later.
        return m_pAnswer;
    }
    bool SuspendPocketServer(CPocket*, const QMDateTime* pAutoResumeTime) override
    {
        m_bSuspended = true;
        // The time is copied, and a null pointer becomes nullopt, so a later call without a time
        // clears an earlier one.
        m_optResume = pAutoResumeTime ? std::optional<QMDateTime>(*pAutoResumeTime) : std::nullopt;
        return m_bSuspendResult;
    }
    // Not released by the suspender; each test finishes or releases it itself.
    CQuillmoorOperation* m_pAnswer = nullptr;
    std::optional<Save> m_optSave;
    bool m_bSuspended = false;
    std::optional<QMDateTime> m_optResume;
    // Defaults to success; a test sets it to false to drive both failure paths of the suspend
    // callback.
    bool m_bSuspendResult = true;
};

TEST_F(ExtensionCallbacks, OperationStatusAndFinish)
{
    auto spSuspender = std::make_shared<TestSuspender>();
    // Installed on the pocket for this test and removed again at the end.
    m_spPocket->SetSaveSuspender(spSuspender);
    bool bDeleted = false;
    auto* pOperation = new CountedOperation(&bDeleted);
    spSuspender->m_pAnswer = pOperation;
    // The callback returns exactly the suspender's pointer. That pointer becomes the handle passed
    // to the status and finish callbacks.
    ASSERT_EQ(pOperation, Host().QM2_RequestSaveWithID(nullptr, &m_objHandle, "n", 1));
    // The status follows the operation's own state: pending when new, then failed or finished
    // after each mark.
    EXPECT_EQ(QX_OPER_STATUS_PENDING, Host().QM2_GetOperationStatus(nullptr, pOperation));
    pOperation->MarkFailed();
    EXPECT_EQ(QX_OPER_STATUS_FAILED, Host().QM2_GetOperationStatus(nullptr, pOperation));
    pOperation->MarkFinished();
    EXPECT_EQ(QX_OPER_STATUS_FINISHED, Host().QM2_GetOperationStatus(nullptr, pOperation));
    // No queue holds it: finishing deletes it now.
    EXPECT_TRUE(Host().QM2_FinishOperation(nullptr, pOperation));
    EXPECT_TRUE(bDeleted);

    LogCapture capture;
    // A null operation reads as failed, and finishing it answers false with a line naming
    // pvOperation.
    EXPECT_EQ(QX_OPER_STATUS_FAILED, Host().QM2_GetOperationStatus(nullptr, nullptr));
    EXPECT_FALSE(Host().QM2_FinishOperation(nullptr, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pvOperation"));
    m_spPocket->SetSaveSuspender(nullptr);
}

// Only a handle the host handed out and that is not finished yet is used; any other is refused
// with the failed status and false, and nothing is read or released through it.
TEST_F(ExtensionCallbacks, AnOperationHandleNotHandedOutOrAlreadyFinishedIsRefused)
{
    auto spSuspender = std::make_shared<TestSuspender>();
    m_spPocket->SetSaveSuspender(spSuspender);
    bool bFinishedDeleted = false;
    spSuspender->m_pAnswer = new CountedOperation(&bFinishedDeleted);
    // Handed out and then finished; the flag proves it was deleted. The host can therefore only
    // recognise this address, and must refuse it without reading through it.
    void* pvFinished = Host().QM2_RequestSaveWithID(nullptr, &m_objHandle, "n", 1);
    ASSERT_NE(nullptr, pvFinished);
    ASSERT_TRUE(Host().QM2_FinishOperation(nullptr, pvFinished));
    ASSERT_TRUE(bFinishedDeleted);
    // Made by the host but never handed out.
    bool bOwnDeleted = false;
    // A live operation that is already finished but was never returned by a request callback. Its
    // refusal shows the check goes by the host's record of handed-out operations, not by the
    // operation's status.
    auto* pOwn = new CountedOperation(&bOwnDeleted);
    pOwn->MarkFinished();
    // An int's address, which is not an operation at all.
    int nStray = 0;
    const struct
    {
        const char* szName;
        void* pvHandle;
    } aCases[] = {{"finished", pvFinished}, {"never handed out", pOwn}, {"stray", &nStray}};
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szName);
        LogCapture capture;
        EXPECT_EQ(QX_OPER_STATUS_FAILED, Host().QM2_GetOperationStatus(nullptr, rCase.pvHandle));
        EXPECT_FALSE(Host().QM2_FinishOperation(nullptr, rCase.pvHandle));
        // Both calls log this same line with the handle's address; comparing the whole captured
        // list proves that nothing else was logged.
        const std::string strLine = "Operation " + AddressText(rCase.pvHandle) + " was not handed out or is already finished.";
        EXPECT_EQ((std::vector<std::string> {strLine, strLine}), capture.Texts());
    }
    // The refused finish did not release pOwn; it is still alive until the test's own Release.
    EXPECT_FALSE(bOwnDeleted);
    pOwn->Release();
    EXPECT_TRUE(bOwnDeleted);
    m_spPocket->SetSaveSuspender(nullptr);
}

struct SaveCase
{
    const char* szEntry;
    // Gets both generations' tables; each lambda calls the one its entry belongs to and ignores
    // the other.
    std::function<void*(QMFuncs&, QM2Funcs&, QXHandleRecord*)> fnCall;
    PlayableType eType;
    const char* szDesc;
    // The save id and maximum auto-save count that the suspender should receive.
    std::int32_t nSaveID, nMaxAutoSaves;
};

// Every save entry of both generations reaches SaveServer with its own arguments, and answers
// the suspender's operation. The auto-save entries take the maximum count before the save id.
TEST_F(ExtensionCallbacks, SaveRequestsMapToSaveServer)
{
    // A gen1 library and extension are loaded beside the fixture's gen2 one, so both host tables
    // can be driven against the same pocket.
    TestExtensionLibrary library1("gen1");
    CRefPtr<CExtension> spExtension1 = CExtension::LoadExtension(CKRString(TestExtensionPath("gen1")));
    ASSERT_TRUE(spExtension1);
    QMFuncs& rHost1 = *library1->pQMFuncs;
    // Plain saves reach the suspender with a maximum of 0. QM_RequestSave has no id and arrives
    // with -1, and entries without a description arrive with "". For example,
    // QM_RequestAutoSaveWithID(..., 6, 3) arrives as save id 3 with a maximum of 6.
    const SaveCase aCases[] = {
        {"QM_RequestSave", [](QMFuncs& h, QM2Funcs&, QXHandleRecord* p) { return h.QM_RequestSave(nullptr, p, u"n"); },
         PLAYABLE_TYPE_SAVE, "", -1, 0},
        {"QM_RequestSaveWithID",
         [](QMFuncs& h, QM2Funcs&, QXHandleRecord* p) { return h.QM_RequestSaveWithID(nullptr, p, u"n", 5); },
         PLAYABLE_TYPE_SAVE, "", 5, 0},
        {"QM_RequestAutoSaveWithID",
         [](QMFuncs& h, QM2Funcs&, QXHandleRecord* p) { return h.QM_RequestAutoSaveWithID(nullptr, p, u"n", 6, 3); },
         PLAYABLE_TYPE_AUTO_SAVE, "", 3, 6},
        {"QM_RequestSaveV4",
         [](QMFuncs& h, QM2Funcs&, QXHandleRecord* p) { return h.QM_RequestSaveV4(nullptr, p, u"n", u"d", 7); },
         PLAYABLE_TYPE_SAVE, "d", 7, 0},
        {"QM_RequestAutoSaveV4",
         [](QMFuncs& h, QM2Funcs&, QXHandleRecord* p) { return h.QM_RequestAutoSaveV4(nullptr, p, u"n", u"d", 8, 4); },
         PLAYABLE_TYPE_AUTO_SAVE, "d", 4, 8},
        {"QM2_RequestSave",
         [](QMFuncs&, QM2Funcs& h, QXHandleRecord* p) { return h.QM2_RequestSave(nullptr, p, "n", "d", 9); },
         PLAYABLE_TYPE_SAVE, "d", 9, 0},
        {"QM2_RequestSaveWithID",
         [](QMFuncs&, QM2Funcs& h, QXHandleRecord* p) { return h.QM2_RequestSaveWithID(nullptr, p, "n", 10); },
         PLAYABLE_TYPE_SAVE, "", 10, 0},
        {"QM2_RequestAutoSaveWithID",
         [](QMFuncs&, QM2Funcs& h, QXHandleRecord* p) { return h.QM2_RequestAutoSaveWithID(nullptr, p, "n", 11, 5); },
         PLAYABLE_TYPE_AUTO_SAVE, "", 5, 11},
        {"QM2_RequestAutoSave",
         [](QMFuncs&, QM2Funcs& h, QXHandleRecord* p) { return h.QM2_RequestAutoSave(nullptr, p, "n", "d", 12, 6); },
         PLAYABLE_TYPE_AUTO_SAVE, "d", 6, 12},
    };
    auto spSuspender = std::make_shared<TestSuspender>();
    bool bDeleted = false;
    // One operation answers all nine requests and is released once after the loop.
    spSuspender->m_pAnswer = new CountedOperation(&bDeleted);
    m_spPocket->SetSaveSuspender(spSuspender);
    for (const auto& rCase : aCases)
    {
        // Cleared so each case proves that its own call reached the suspender.
        spSuspender->m_optSave.reset();
        EXPECT_EQ(spSuspender->m_pAnswer, rCase.fnCall(rHost1, Host(), &m_objHandle)) << rCase.szEntry;
        ASSERT_TRUE(spSuspender->m_optSave) << rCase.szEntry;
        EXPECT_EQ(rCase.eType, spSuspender->m_optSave->eType) << rCase.szEntry;
        EXPECT_EQ("n", spSuspender->m_optSave->strName) << rCase.szEntry;
        EXPECT_EQ(rCase.szDesc, spSuspender->m_optSave->strDesc) << rCase.szEntry;
        EXPECT_EQ(rCase.nSaveID, spSuspender->m_optSave->nSaveID) << rCase.szEntry;
        EXPECT_EQ(rCase.nMaxAutoSaves, spSuspender->m_optSave->nMaxAutoSaves) << rCase.szEntry;
    }
    spSuspender->m_pAnswer->Release();

    // Refused before the pocket is asked.
    spSuspender->m_optSave.reset();
    LogCapture capture;
    // A null name (gen2), a null description (gen2 auto-save) and a null handle (gen1) are each
    // refused; the check afterwards shows the suspender saw none of them.
    EXPECT_EQ(nullptr, Host().QM2_RequestSave(nullptr, &m_objHandle, nullptr, "d", 1));
    EXPECT_EQ(nullptr, Host().QM2_RequestAutoSave(nullptr, &m_objHandle, "n", nullptr, 1, 1));
    EXPECT_EQ(nullptr, rHost1.QM_RequestSave(nullptr, nullptr, u"n"));
    EXPECT_FALSE(spSuspender->m_optSave);
    EXPECT_TRUE(capture.Has("Handed in NULL szSaveName"));
    EXPECT_TRUE(capture.Has("Handed in NULL szSaveDesc"));
    EXPECT_TRUE(capture.Has("Handed in NULL pServer"));

    // A suspender that gives nothing.
    spSuspender->m_pAnswer = nullptr;
    // A null operation from the suspender becomes a null answer with a line.
    EXPECT_EQ(nullptr, Host().QM2_RequestSaveWithID(nullptr, &m_objHandle, "n", 1));
    EXPECT_TRUE(capture.Has("pvOperation is NULL"));
    m_spPocket->SetSaveSuspender(nullptr);
    // Released here while library1 is still in scope.
    spExtension1.Reset();
}

// Without a suspender and without a queue nothing can save; suspending does nothing.
TEST_F(ExtensionCallbacks, SaveAndSuspendWithoutSuspender)
{
    LogCapture capture;
    // With neither a suspender nor a queue, the save request fails on the missing queue.
    EXPECT_EQ(nullptr, Host().QM2_RequestSaveWithID(nullptr, &m_objHandle, "n", 1));
    EXPECT_TRUE(capture.Has("spQueue is NULL"));
    // Suspending without a suspender answers true.
    EXPECT_TRUE(Host().QM2_SuspendPocket(nullptr, &m_objHandle, nullptr));
}

TEST_F(ExtensionCallbacks, SuspendWithAndWithoutTime)
{
    auto spSuspender = std::make_shared<TestSuspender>();
    m_spPocket->SetSaveSuspender(spSuspender);
    // Only the year and second fields are checked below; they show that the suspender receives the
    // caller's values.
    QMDateTime objTime{2026, 12, 15, 7, 34, 56};
    EXPECT_TRUE(Host().QM2_SuspendPocket(nullptr, &m_objHandle, &objTime));
    ASSERT_TRUE(spSuspender->m_optResume);
    EXPECT_EQ(2026, spSuspender->m_optResume->m_nYear);
    EXPECT_EQ(56, spSuspender->m_optResume->m_nSecond);
    // A null time clears the earlier one, because the suspender stores nullopt.
    EXPECT_TRUE(Host().QM2_SuspendPocket(nullptr, &m_objHandle, nullptr));
    EXPECT_FALSE(spSuspender->m_optResume);

    // With the suspender answering false, both paths fail. The null-time path calls
    // SuspendServer(0), and the timed path passes a local copy, objDateTime.
    spSuspender->m_bSuspendResult = false;
    LogCapture capture;
    EXPECT_FALSE(Host().QM2_SuspendPocket(nullptr, &m_objHandle, nullptr));
    EXPECT_FALSE(Host().QM2_SuspendPocket(nullptr, &m_objHandle, &objTime));
    EXPECT_TRUE(capture.Has("Call m_spSaveSuspender->SuspendPocketServer(this, pAutoResumeTime) failed"));
    EXPECT_TRUE(capture.Has("Call pPocket->SuspendServer(0) failed"));
    EXPECT_TRUE(capture.Has("Call pPocket->SuspendServer(&objDateTime) failed"));
}

} // namespace
