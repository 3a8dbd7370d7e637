/*
 * Runs the petition request thread against a scripted CRecordingLibrarian and checks its loop. The
 * thread petitions, polls the petition's status at the given delay and passes statuses to the
 * owner's callback. It retries errored petitions up to a limit, petitions anew when a proxy blocks
 * the plan, and forgets the open petition when it ends. StatusRecorder stands in for the owner,
 * Fixture bundles the librarian, request and thread, and LogCapture plus the librarian's timed
 * call record show what happened. WaitFor polls until the worker reaches a point, and each test
 * calls Stop before checking.
 */
#include "quillmoor/protocol/CLibrarianPetitionRequestThread.h"

#include "quillmoor/services/ScriptedCredentialPrompt.h"
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"
#include "quillmoor/protocol/LibrarianRequestFixtures.h"
#include "support/CRecordingLibrarian.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records what the thread hands its owner and answers with a fixed result.
class StatusRecorder
{
public:
    explicit StatusRecorder(bool bAnswer = true) : m_bAnswer(bAnswer) {}

    // Matches the thread's callback signature; the context must be the StatusRecorder handed to
    // Start. It runs on the worker thread, hence the lock, and its return value decides whether
    // the thread keeps polling.
    static bool Callback(void* pvContext, const CChangePlanStatus& objStatus)
    {
        auto* pRecorder = static_cast<StatusRecorder*>(pvContext);
        std::lock_guard<std::mutex> lock(pRecorder->m_mutex);
        pRecorder->m_vecStates.push_back(objStatus.GetState());
        return pRecorder->m_bAnswer;
    }
    std::vector<ChangeState> States() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecStates;
    }

private:
    // Guards the recorded states between the worker calling Callback and the test thread reading
    // States; it is mutable so the const reader can lock it.
    mutable std::mutex m_mutex;
    bool m_bAnswer;
    std::vector<ChangeState> m_vecStates;
};

// Builds a status blocked by refused proxy credentials for the given host and the realm Corp; the
// prompt is expected to show the refused username back.
CChangePlanStatus ProxyBlocked(const char* szHost, const CProxyCredentials& objRefused)
{
    CChangePlanStatus objStatus;
    objStatus.MarkBlockedByInvalidProxyCredentials(CKRString(szHost), CKRString("Corp"), objRefused);
    return objStatus;
}

struct Fixture
{
    std::shared_ptr<CRecordingLibrarian> spLibrarian = std::make_shared<CRecordingLibrarian>();
    // The connect data starts with default proxy credentials, so any credentials in later
    // petitions must have come from the prompt.
    std::shared_ptr<CLibrarianReq_PlayCWProductRef> spRequest =
        CLibrarianReq_PlayCWProductRef::Create(SampleRef(), CCWConnectData(CKRString("cw"), 80, CProxyCredentials()));
    CLibrarianPetitionRequestThread objThread;
};

std::size_t Count(const LogCapture& capture, const std::string& strText)
{
    // Counts captured lines exactly equal to strText, for checks that need a number rather than
    // presence.
    std::size_t uCount = 0;
    for (const std::string& strLine : capture.Texts())
        uCount += strLine == strText ? 1 : 0;
    return uCount;
}

} // namespace

TEST(CLibrarianPetitionRequestThread, ACallbackAnsweringFalseForgetsThePetitionAndEnds)
{
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder(false);
    f.spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    EXPECT_FALSE(f.objThread.IsStarted());
    // The two arguments after the context are the retry limit and the status delay.
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1s));
    // A callback answering false makes the thread forget the open petition, token 0, and end its
    // loop on its own.
    ASSERT_TRUE(WaitFor([&] { return capture.Has("Librarian Request Thread: END"); }));
    // Started it stays, though its thread has ended, until the owner stops it.
    EXPECT_TRUE(f.objThread.IsStarted());
    EXPECT_TRUE(f.objThread.Stop());
    EXPECT_FALSE(f.objThread.IsStarted());
    EXPECT_EQ(recorder.States(), std::vector<ChangeState> {CHANGE_STATE_IN_PROGRESS});
    const auto vecForgets = f.spLibrarian->GetCalls("RequestPetitionForget");
    ASSERT_EQ(vecForgets.size(), 1u);
    EXPECT_EQ(vecForgets[0].nToken, 0);
    EXPECT_TRUE(capture.Has("Librarian Request Thread: BEGIN"));
}

TEST(CLibrarianPetitionRequestThread, ALimitOfZeroGivesOneAttempt)
{
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->SetFailing("PetitionPlayCWProductRef", true);
    // With a limit of zero, a failing petition call is made once. The callback gets a single
    // ERROR, nothing is forgotten because no petition opened, and no END line is expected.
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1s));
    ASSERT_TRUE(WaitFor([&] { return !recorder.States().empty(); }));
    EXPECT_TRUE(f.objThread.Stop());
    EXPECT_EQ(recorder.States(), std::vector<ChangeState> {CHANGE_STATE_ERROR});
    EXPECT_EQ(f.spLibrarian->CountCalls("PetitionPlayCWProductRef"), 1u);
    EXPECT_EQ(f.spLibrarian->CountCalls("RequestPetitionForget"), 0u);
    EXPECT_FALSE(capture.Has("Librarian Request Thread: END"));
    EXPECT_TRUE(capture.Has("Call m_spLibrarian->MakeRequest(m_spRequest) failed"));
}

TEST(CLibrarianPetitionRequestThread, APetitionAlwaysInErrorIsMadeOncePerAllowedRetry)
{
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_ERROR)});
    // Every status reads ERROR, so a limit of 2 gives 1 + 2 = 3 petitions, each retry logged as n
    // / 2. Only the final ERROR reaches the callback.
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 2, 1s));
    ASSERT_TRUE(WaitFor([&] { return !recorder.States().empty(); }));
    EXPECT_TRUE(f.objThread.Stop());
    EXPECT_EQ(recorder.States(), std::vector<ChangeState> {CHANGE_STATE_ERROR});
    EXPECT_EQ(f.spLibrarian->CountCalls("PetitionPlayCWProductRef"), 3u);
    std::vector<std::string> vecRetries;
    for (const std::string& strLine : capture.Texts())
    {
        if (strLine.rfind("Retrying request", 0) == 0)
            vecRetries.push_back(strLine);
    }
    EXPECT_EQ(vecRetries, (std::vector<std::string> {"Retrying request 1 / 2", "Retrying request 2 / 2"}));
    EXPECT_EQ(f.spLibrarian->CountCalls("RequestPetitionForget"), 0u);
}

TEST(CLibrarianPetitionRequestThread, AnyOtherStatusSetsTheFailureCountBack)
{
    Fixture f;
    StatusRecorder recorder;
    std::vector<CChangePlanStatus> vecScript;
    // Each error is followed by progress, so the failure count never passes the limit of 1. Each
    // ERROR brings one new petition (1 first + 4 = 5 calls), no ERROR reaches the callback, and
    // all four IN_PROGRESS statuses do before FINISHED.
    for (int i = 0; i < 4; ++i)
    {
        vecScript.emplace_back(CHANGE_STATE_ERROR);
        vecScript.emplace_back(CHANGE_STATE_IN_PROGRESS);
    }
    vecScript.emplace_back(CHANGE_STATE_FINISHED);
    f.spLibrarian->ScriptStatuses(vecScript);
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 1, 1ms));
    ASSERT_TRUE(WaitFor([&] {
        const auto vecStates = recorder.States();
        return !vecStates.empty() && vecStates.back() == CHANGE_STATE_FINISHED;
    }));
    EXPECT_TRUE(f.objThread.Stop());
    const auto vecStates = recorder.States();
    EXPECT_EQ(std::count(vecStates.begin(), vecStates.end(), CHANGE_STATE_ERROR), 0);
    EXPECT_EQ(std::count(vecStates.begin(), vecStates.end(), CHANGE_STATE_IN_PROGRESS), 4);
    EXPECT_EQ(f.spLibrarian->CountCalls("PetitionPlayCWProductRef"), 5u);
}

TEST(CLibrarianPetitionRequestThread, StatusRequestsNeverComeSoonerThanTheDelay)
{
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    const auto delay = 120ms;
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, delay));
    ASSERT_TRUE(WaitFor([&] { return f.spLibrarian->CountCalls("RequestPetitionStatus") >= 4; }));
    EXPECT_TRUE(f.objThread.Stop());
    const auto vecCalls = f.spLibrarian->GetCalls("RequestPetitionStatus");
    // Gaps between consecutive status requests, taken from the librarian's call times, must each
    // reach the delay.
    for (std::size_t i = 1; i < vecCalls.size(); ++i)
        EXPECT_GE(vecCalls[i].time - vecCalls[i - 1].time, delay) << i;
    // The first status request follows the petition at once.
    EXPECT_EQ(f.spLibrarian->GetCalls()[1].strSlot, "RequestPetitionStatus");
}

TEST(CLibrarianPetitionRequestThread, AProxyBlockedPlanGetsCredentialsInANewPetition)
{
    ScopedScriptedPrompt prompt;
    // Two scripted answers for two prompts: one for the plan blocked with no credentials, one
    // after bob's first password is refused.
    prompt->Script({CREDENTIAL_PROMPT_OK, u"bob", u"s3cret"});
    prompt->Script({CREDENTIAL_PROMPT_OK, u"bob", u"better"});
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->ScriptStatuses({ProxyBlocked("proxy.thread.test", CProxyCredentials()),
                                   ProxyBlocked("proxy.thread.test", CProxyCredentials(CKRString("bob"), CKRString())),
                                   CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    const auto delay = 60ms;
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, delay));
    ASSERT_TRUE(WaitFor([&] { return f.spLibrarian->CountCalls("RequestPetitionStatus") >= 3; }));
    EXPECT_TRUE(f.objThread.Stop());

    const auto vecShown = prompt->GetShown();
    ASSERT_EQ(vecShown.size(), 2u);
    EXPECT_EQ(vecShown[0].strUsername, u"");
    // Refused credentials make it ask again, with the refused name filled in.
    EXPECT_EQ(vecShown[1].strUsername, u"bob");
    // The notice is logged once per prompted re-petition.
    EXPECT_EQ(Count(capture, "Sending proxy credentials for blocked change plan."), 2u);

    const auto vecPetitions = f.spLibrarian->GetCalls("PetitionPlayCWProductRef");
    ASSERT_EQ(vecPetitions.size(), 3u);
    EXPECT_EQ(vecPetitions[1].objConnectData.GetProxyCredentials(),
              CProxyCredentials(CKRString("bob"), CKRString("s3cret")));
    EXPECT_EQ(vecPetitions[2].objConnectData.GetProxyCredentials(),
              CProxyCredentials(CKRString("bob"), CKRString("better")));
    const auto vecForgets = f.spLibrarian->GetCalls("RequestPetitionForget");
    // Each new petition forgets the old token first, so forgets run 0 then 1, with at least three
    // in all.
    ASSERT_GE(vecForgets.size(), 3u);
    EXPECT_EQ(vecForgets[0].nToken, 0);
    EXPECT_EQ(vecForgets[1].nToken, 1);
    // The next status request waits a full delay after the new petition.
    const auto vecStatus = f.spLibrarian->GetCalls("RequestPetitionStatus");
    // Its token is 1, the new petition's, and its gap from that petition must be at least the
    // delay.
    EXPECT_EQ(vecStatus[1].nToken, 1);
    EXPECT_GE(vecStatus[1].time - vecPetitions[1].time, delay);
    EXPECT_FALSE(capture.HasSubstring("s3cret")) << capture.Dump();
}

TEST(CLibrarianPetitionRequestThread, ARefusedCredentialPromptIsReportedAndTheRequestIsSentUnchanged)
{
    ScopedScriptedPrompt prompt;
    prompt->Script({CREDENTIAL_PROMPT_CANCELLED, u"", u""});
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->ScriptStatuses({ProxyBlocked("proxy.cancel.thread.test", CProxyCredentials()),
                                   CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1ms));
    ASSERT_TRUE(WaitFor([&] { return f.spLibrarian->CountCalls("RequestPetitionStatus") >= 2; }));
    EXPECT_TRUE(f.objThread.Stop());

    // A cancelled prompt shows up as a failed system-credential call in the log, and the next
    // petition carries the original empty credentials.
    EXPECT_TRUE(capture.Has("Call CQuillmoorToolkit::GetSystemProxyCredentials(objStatus.GetProxyHost(), "
                            "objStatus.GetProxyRealm(), &objCredentials) failed"))
        << capture.Dump();
    EXPECT_EQ(Count(capture, "Sending proxy credentials for blocked change plan."), 0u);
    const auto vecPetitions = f.spLibrarian->GetCalls("PetitionPlayCWProductRef");
    ASSERT_GE(vecPetitions.size(), 2u);
    EXPECT_EQ(vecPetitions[1].objConnectData.GetProxyCredentials(), CProxyCredentials());
}

TEST(CLibrarianPetitionRequestThread, StopEndsAWaitingThreadAndForgetsThePetition)
{
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
    // An hour's delay leaves the worker waiting after its first status. Stop, run on another
    // thread, must still return within 30 seconds, so the wait has to end when stopping.
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1h));
    ASSERT_TRUE(WaitFor([&] { return !recorder.States().empty(); }));
    // Starting again while already started is refused.
    EXPECT_FALSE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1h));
    EXPECT_TRUE(capture.Has("!m_bIsStarted is false"));
    auto stopped = std::async(std::launch::async, [&] { return f.objThread.Stop(); });
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(f.spLibrarian->CountCalls("RequestPetitionForget"), 1u);
    EXPECT_TRUE(capture.Has("Librarian Request Thread: END"));

    // Stopped, it can start again; nulls are refused.
    EXPECT_FALSE(f.objThread.Start(nullptr, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1h));
    EXPECT_TRUE(capture.Has("Handed in NULL spLibrarian"));
    EXPECT_FALSE(f.objThread.Start(f.spLibrarian, nullptr, &StatusRecorder::Callback, &recorder, 0, 1h));
    EXPECT_FALSE(f.objThread.Start(f.spLibrarian, f.spRequest, nullptr, &recorder, 0, 1h));
    EXPECT_TRUE(capture.Has("Handed in NULL pfCallback"));
    EXPECT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, 0, 1h));
    EXPECT_TRUE(f.objThread.Stop());
}

TEST(CLibrarianPetitionRequestThread, StoppedWhileNoPetitionIsOpenItForgetsNothing)
{
    LogCapture capture;
    Fixture f;
    StatusRecorder recorder;
    f.spLibrarian->SetFailing("PetitionPlayCWProductRef", true);
    // A limit of -1 keeps retrying the failing petition, as the two or more calls show, without
    // ever calling back. No petition opened, so Stop forgets nothing.
    ASSERT_TRUE(f.objThread.Start(f.spLibrarian, f.spRequest, &StatusRecorder::Callback, &recorder, -1, 1s));
    ASSERT_TRUE(WaitFor([&] { return f.spLibrarian->CountCalls("PetitionPlayCWProductRef") >= 2; }));
    EXPECT_TRUE(f.objThread.Stop());
    EXPECT_TRUE(recorder.States().empty());
    EXPECT_EQ(f.spLibrarian->CountCalls("RequestPetitionForget"), 0u);
    EXPECT_TRUE(capture.Has("Librarian Request Thread: END"));
}
