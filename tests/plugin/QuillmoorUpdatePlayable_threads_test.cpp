// The update object through the in-test host, following its petition against a stand-in
// librarian that answers petitions with tokens and status polls with the status the test set.

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"

#include "krcommon/LogChannels.h"
#include "plugin/UpdatePlayableHost.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CLibrarianUser.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "src/plugin/projects/QuillmoorPlayer/CHostCredentialPrompt.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "support/LogCapture.h"
#include "support/StandInLibrarian.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

// Request type names as the librarian records them. Respond treats the first two as petitions and
// the third as a status poll; any other type, the forget included, gets the OK reply.
const char STATUS_TYPE[] = "StatusOfInstallCWProductRef";
const char AUTHORIZE_TYPE[] = "AuthorizeInstallCWProductRef";
const char STATUS_POLL_TYPE[] = "PetitionStatus";
const char FORGET_TYPE[] = "PetitionForget";

// Petitions get tokens 1, 2, ...; a poll gets the status set for its token (READY_TO_START when
// none was set); a forget gets OK. With a petition error set, petitions get an Error reply.
class PetitionScript
{
public:
    // Called for every request the librarian receives, which may come from the update object's
    // threads, so each reply is built under the lock. Both petition types draw on one counter, so
    // arrival order decides the tokens: when a status petition comes first it gets 1, and a later
    // authorize petition gets 2.
    std::string Respond(const std::string& strType, const std::string& strRequest)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (strType == STATUS_TYPE || strType == AUTHORIZE_TYPE)
        {
            // With the error switched on, the counter does not move, so no token is handed out and
            // the object has nothing to forget.
            if (m_bPetitionError)
                return StandInLibrarian::ReplyText(*CLibrarianRes_Error::Create("No warehouse today"));
            return StandInLibrarian::ReplyText(CLibrarianRes_Petition(m_nNextToken++));
        }
        if (strType == STATUS_POLL_TYPE)
        {
            std::smatch match;
            // The token is picked out of the raw request text. A poll containing "token":2 yields
            // 2; a request without one yields -1, which no test sets, so that poll gets
            // READY_TO_START.
            const int nToken = std::regex_search(strRequest, match, std::regex("\"token\":([0-9]+)"))
                                   ? std::stoi(match[1].str())
                                   : -1;
            const auto it = m_mapStatuses.find(nToken);
            return StandInLibrarian::ReplyText(CLibrarianRes_ChangePlanStatus(
                it != m_mapStatuses.end() ? it->second : CChangePlanStatus(CHANGE_STATE_READY_TO_START)));
        }
        return StandInLibrarian::ReplyText(CLibrarianRes_OK());
    }
    // A status may be set before the petition that will get the token has been sent. The next poll
    // for that token sees the value, and a later call replaces it.
    void SetStatus(int nToken, const CChangePlanStatus& objStatus)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_mapStatuses[nToken] = objStatus;
    }
    // No call switches the error off again, so it holds for the rest of the fixture.
    void FailPetitions()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bPetitionError = true;
    }

private:
    std::mutex m_mutex;
    int m_nNextToken = 1;
    std::map<int, CChangePlanStatus> m_mapStatuses;
    bool m_bPetitionError = false;
};

// The tests compare these counts after each step to show that no petition or forget was sent
// twice.
std::size_t Count(const std::vector<std::string>& vecTypes, const std::string& strType)
{
    return static_cast<std::size_t>(std::count(vecTypes.begin(), vecTypes.end(), strType));
}

// The tests expect getProgress to report downloaded bytes as a whole percent of the bytes to
// download: 100 of 400 gives 25, 5 of 10 gives 50, and 1 of 3 gives 33.
CChangePlanStatus InProgress(std::uint64_t uToDownload, std::uint64_t uDownloaded)
{
    CChangeCost objCost;
    objCost.m_uBytesToDownload = uToDownload;
    CChangePlanStatus objStatus(CHANGE_STATE_IN_PROGRESS, objCost);
    objStatus.GetProgress().m_uBytesDownloaded = uDownloaded;
    return objStatus;
}

class QuillmoorUpdatePlayableThreadsTest : public testing::Test
{
protected:
    // The port setting reaches every update object, not just one. Each host made in a test
    // therefore petitions this fixture's librarian until the destructor puts the default port
    // back.
    QuillmoorUpdatePlayableThreadsTest() { QuillmoorUpdatePlayable::SetLibrarianPort(m_librarian.Port()); }
    ~QuillmoorUpdatePlayableThreadsTest() override
    {
        QuillmoorUpdatePlayable::SetLibrarianPort(CLibrarianUser::LIBRARIAN_PORT);
    }

    std::vector<std::string> Types() const { return m_librarian.RequestTypes(); }
    // True once at least nCount requests of that type have been recorded. Used for requests that a
    // thread sends after the call that started it has returned.
    bool WaitForRequests(const std::string& strType, std::size_t nCount)
    {
        return WaitFor([&] { return Count(Types(), strType) >= nCount; });
    }

    // These match what QudText("cw.example", "8080") names with its default pointer, so the tests
    // can build the exact request text the object should send.
    const CCWProductRef m_objRef {CKRString("moorland-live")};
    const CCWConnectData m_objConnect {CKRString("cw.example"), 8080, CProxyCredentials()};
    LibraryScope m_library;
    // Declared before the librarian so it is built first and destroyed last, because the
    // librarian's handler calls into it.
    PetitionScript m_script;
    StandInLibrarian m_librarian {[this](const std::string& strType, const std::string& strRequest) {
        return m_script.Respond(strType, strRequest);
    }};
};

TEST_F(QuillmoorUpdatePlayableThreadsTest, TheStatusPetitionComesFromTheDescriptorAndStartUpdatingSwitchesOnce)
{
    auto pHost = std::make_unique<UpdatePlayableHost>();
    // Streaming the descriptor is what starts the status petition, which gets token 1.
    ASSERT_TRUE(pHost->AttachAndStream(QudText("cw.example", "8080")));
    ASSERT_TRUE(WaitFor([&] { return pHost->CallBool("isReady"); }));
    const std::vector<std::string> vecRequests = m_librarian.Requests();
    ASSERT_FALSE(vecRequests.empty());
    // Pointer reference, warehouse host and port, and no credentials.
    EXPECT_EQ(vecRequests[0], StandInLibrarian::RequestText(
                                  *CLibrarianReq_StatusOfInstallCWProductRef::Create(m_objRef, m_objConnect)));
    EXPECT_EQ(vecRequests[0].find("proxy"), std::string::npos);
    EXPECT_EQ(Count(Types(), FORGET_TYPE), 0u);

    // The status thread stops, forgetting its petition, and one authorize thread starts.
    m_script.SetStatus(2, InProgress(400, 100));
    // The status set just above is for token 2, which goes to the authorize petition this call
    // starts; token 1 still belongs to the status petition.
    EXPECT_TRUE(pHost->CallBool("startUpdating"));
    // Counted right after the call returns, with no wait, so the forget of token 1 must be sent
    // before startUpdating returns.
    EXPECT_EQ(Count(Types(), FORGET_TYPE), 1u);
    {
        // The forget is sent before startUpdating returns; the authorize thread may already
        // have sent its petition after it.
        const std::vector<std::string> vecTypes = Types();
        const auto itForget = std::find(vecTypes.begin(), vecTypes.end(), FORGET_TYPE);
        ASSERT_NE(itForget, vecTypes.end());
        // Types and Requests record the same requests in the same order, so the forget's position
        // among the types indexes its full text.
        EXPECT_EQ(m_librarian.Requests()[static_cast<std::size_t>(itForget - vecTypes.begin())],
                  R"({"type":"PetitionForget","token":1})");
        EXPECT_EQ(std::find(vecTypes.begin(), itForget, AUTHORIZE_TYPE), itForget);
    }
    ASSERT_TRUE(WaitFor([&] { return pHost->CallNumber("getProgress") == 25; }));
    // A second startUpdating still answers true but sends nothing: the counts below stay at one
    // status petition, one authorize petition and one forget.
    EXPECT_TRUE(pHost->CallBool("startUpdating"));
    EXPECT_EQ(Count(Types(), FORGET_TYPE), 1u);
    EXPECT_EQ(Count(Types(), STATUS_TYPE), 1u);
    EXPECT_EQ(Count(Types(), AUTHORIZE_TYPE), 1u);
    const std::vector<std::string> vecAfter = m_librarian.Requests();
    EXPECT_NE(std::find(vecAfter.begin(), vecAfter.end(),
                        StandInLibrarian::RequestText(
                            *CLibrarianReq_AuthorizeInstallCWProductRef::Create(m_objRef, m_objConnect, false))),
              vecAfter.end());

    m_script.SetStatus(2, CChangePlanStatus(CHANGE_STATE_FINISHED));
    ASSERT_TRUE(WaitFor([&] { return pHost->CallBool("hasFinished"); }));
    EXPECT_FALSE(pHost->CallBool("shouldUpdate"));
    // Once finished, progress reads 100 whatever the byte counts last were.
    EXPECT_EQ(pHost->CallNumber("getProgress"), 100u);

    // Destruction stops the thread, which forgets its petition on the way out; the scripting
    // object kept by the page answers no more.
    LogCapture capture;
    // Keeps the scripting object alive past the host, as a page holding a reference would.
    std::shared_ptr<qpk::CScriptObject> spScript = pHost->m_spScript;
    pHost.reset();
    // Counted right after reset returns, so the forget of token 2 has been sent before destruction
    // completes.
    EXPECT_EQ(Count(Types(), FORGET_TYPE), 2u);
    EXPECT_EQ(m_librarian.Requests().back(), R"({"type":"PetitionForget","token":2})");
    EXPECT_TRUE(capture.Has("Librarian Request Thread: END"));
    qpk::CHostValue result;
    std::string strError;
    // The invoke itself still succeeds; only its answer shows that the object is gone.
    ASSERT_TRUE(spScript->invoke("hasFinished", {}, result, strError));
    EXPECT_EQ(result, qpk::CHostValue(false));
}

TEST_F(QuillmoorUpdatePlayableThreadsTest, StartUpdatingBeforeTheDescriptorMakesTheAuthorizePetitionTheOnlyOne)
{
    UpdatePlayableHost host;
    ASSERT_TRUE(host.Attach());
    // With no descriptor there is nowhere to petition yet, so the request is only remembered.
    EXPECT_TRUE(host.CallBool("startUpdating"));
    EXPECT_TRUE(m_librarian.Requests().empty());
    // No status petition comes first here, so the authorize petition takes token 1; 1 of 3 bytes
    // shows as 33.
    m_script.SetStatus(1, InProgress(3, 1));
    ASSERT_TRUE(host.Stream(QudText("cw.example", "8080")));
    ASSERT_TRUE(WaitFor([&] { return host.CallNumber("getProgress") == 33; }));
    EXPECT_EQ(m_librarian.Requests().at(0),
              StandInLibrarian::RequestText(
                  *CLibrarianReq_AuthorizeInstallCWProductRef::Create(m_objRef, m_objConnect, false)));
    EXPECT_TRUE(host.CallBool("startUpdating"));
    // The remembered request takes the place of the status petition entirely, and since no
    // petition was ended early there is nothing to forget.
    EXPECT_EQ(Count(Types(), STATUS_TYPE), 0u);
    EXPECT_EQ(Count(Types(), AUTHORIZE_TYPE), 1u);
    EXPECT_EQ(Count(Types(), FORGET_TYPE), 0u);
}

TEST_F(QuillmoorUpdatePlayableThreadsTest, AnErrorReplyEndsThePetitionWithErrorsAndNothingToForget)
{
    // Switched on before the host exists, so the very first petition already fails.
    m_script.FailPetitions();
    UpdatePlayableHost host;
    ASSERT_TRUE(host.AttachAndStream(QudText("cw.example", "8080")));
    ASSERT_TRUE(WaitFor([&] { return host.CallBool("hasErrors"); }));
    // A failed petition still leaves the object ready and asking to update, with every count at
    // zero.
    EXPECT_TRUE(host.CallBool("isReady"));
    EXPECT_TRUE(host.CallBool("shouldUpdate"));
    EXPECT_FALSE(host.CallBool("hasFinished"));
    for (const char* szMethod : COUNT_METHODS)
        EXPECT_EQ(host.CallNumber(szMethod), 0u) << szMethod;

    // The page may ask once more, for the install; that fails the same way.
    EXPECT_TRUE(host.CallBool("startUpdating"));
    ASSERT_TRUE(WaitForRequests(AUTHORIZE_TYPE, 1));
    ASSERT_TRUE(WaitFor([&] { return host.CallBool("hasErrors"); }));
    // Destroying the object here ends its threads, so the list checked next is final.
    host.m_spObject.reset();
    // Exactly two requests: no polls, because no token was given, and no forgets.
    EXPECT_EQ(Types(), (std::vector<std::string> {STATUS_TYPE, AUTHORIZE_TYPE}));
}

TEST_F(QuillmoorUpdatePlayableThreadsTest, APlanBlockedForProxyCredentialsGetsThemFromTheHostsPromptWithoutLoggingThePassword)
{
    const std::string strPassword = "moor-s3cret-pw";
    // Each channel is set to 100 for this scope, so the password check at the end covers what
    // these channels write at that level.
    ChannelLevel quillmoorLevel(QUILLMOOR, 100);
    ChannelLevel pluginLevel(QUILLMOOR_PLAYER_PLUGIN, 100);
    ChannelLevel commonLevel(KRCOMMON, 100);
    ChannelLevel verifyLevel(VERIFY, 100);
    LogCapture capture;
    auto spPrompt = std::make_shared<CScriptedHostPrompt>();
    spPrompt->Answer(qpk::CREDENTIAL_PROMPT_OK, "walker", strPassword);
    // While held, the prompt keeps the thread waiting inside it until Hold(false). That gives the
    // page a fixed moment in which to observe the blocked plan.
    spPrompt->Hold(true);
    // The prompt is installed globally, so it is removed again once the host's scope has ended.
    CHostCredentialPrompt::Install(spPrompt);
    CChangePlanStatus objBlocked;
    // Token 1 belongs to the first status petition, which is blocked; token 2 goes to the petition
    // that is resent with the credentials.
    ASSERT_TRUE(objBlocked.MarkBlockedByProxyAuth(CKRString("proxy.update-test.example"), CKRString("Moor Gate")));
    m_script.SetStatus(1, objBlocked);
    m_script.SetStatus(2, InProgress(10, 5));
    {
        UpdatePlayableHost host;
        ASSERT_TRUE(host.AttachAndStream(QudText("cw.example", "8080")));
        // The thread waits in the prompt; the page sees the blocked plan meanwhile.
        ASSERT_TRUE(WaitFor([&] { return !spPrompt->Messages().empty(); }));
        EXPECT_TRUE(host.CallBool("isReady"));
        EXPECT_TRUE(host.CallBool("shouldUpdate"));
        EXPECT_FALSE(host.CallBool("hasFinished"));
        EXPECT_FALSE(host.CallBool("hasErrors"));
        EXPECT_EQ(host.CallNumber("getProgress"), 0u);
        EXPECT_NE(spPrompt->Messages()[0].find("proxy.update-test.example"), std::string::npos);
        spPrompt->Hold(false);

        // 5 of 10 bytes gives 50, which appears only once the resent petition is being polled.
        ASSERT_TRUE(WaitFor([&] { return host.CallNumber("getProgress") == 50; }));
        const std::vector<std::string> vecRequests = m_librarian.Requests();
        const CCWConnectData objWithCredentials(CKRString("cw.example"), 8080,
                                                CProxyCredentials(CKRString("walker"), CKRString(strPassword)));
        const std::string strSecond = StandInLibrarian::RequestText(
            *CLibrarianReq_StatusOfInstallCWProductRef::Create(m_objRef, objWithCredentials));
        EXPECT_NE(std::find(vecRequests.begin(), vecRequests.end(), strSecond), vecRequests.end());
        EXPECT_NE(std::find(vecRequests.begin(), vecRequests.end(), R"({"type":"PetitionForget","token":1})"),
                  vecRequests.end());
        // The blocked petition is forgotten and resent as a status petition, so two status
        // petitions are sent in all.
        EXPECT_EQ(Count(Types(), STATUS_TYPE), 2u);
    }
    CHostCredentialPrompt::Install(nullptr);
    EXPECT_TRUE(capture.Has("Sending proxy credentials for blocked change plan.")) << capture.Dump();
    // Every captured line is checked, not just the one expected above, so a password leaked
    // anywhere at these levels fails the test.
    for (const CapturedLogLine& line : capture.Lines())
        EXPECT_EQ(line.strText.find(strPassword), std::string::npos) << line.strText;
}

} // namespace
