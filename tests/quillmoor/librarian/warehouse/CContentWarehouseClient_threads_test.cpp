/*
 * Drives a CContentWarehouseClient request thread with scripted requests and checks retries, the
 * shared retry wait, orphaning, failing the client, proxy challenges and teardown. ScriptedRequest
 * takes one preset result from its deque on each attempt and records each attempt and its own
 * destruction in a Journal. The test thread reads that Journal while the request thread writes it,
 * so a mutex guards it. GatedRequest blocks its first attempt on a future, which lets a test
 * finish filling the queue before anything runs. Each test queues requests it allocated, waits
 * with WaitFor, and ends its share of each request with Orphan.
 */
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"

#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include "HttpTestEnv.h"
#include "support/AddressText.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "support/peers/TestCerts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A request whose attempts give scripted results, recording when it ran and when it died.
struct Journal
{
    // Guards all three containers, since the request thread writes them while the test thread
    // reads them; both helpers and every ScriptedRequest write take it.
    std::mutex mutex;
    // One entry per MakeRequest call in call order, so a name appears once for each attempt, and
    // tests compare the whole sequence.
    std::vector<std::string> vecRuns;
    // A name is appended by the destructor, so it shows which side deleted the request and when.
    std::vector<std::string> vecDeleted;
    // Only the latest attempt's time is kept per name; the retry-delay test compares it with a
    // time taken on the test thread.
    std::map<std::string, std::chrono::steady_clock::time_point> mapLastRun;

    // Counts every entry for the name under the lock. With the default scripts, 3 runs means two
    // failures and one success.
    int Runs(const std::string& strName)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(vecRuns.begin(), vecRuns.end(), strName));
    }
    bool Deleted(const std::string& strName)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(vecDeleted.begin(), vecDeleted.end(), strName) != vecDeleted.end();
    }
};

// Each MakeRequest first records the attempt. A challenge set at construction is then answered
// once. After that, attempts pop results from the deque until it runs out.
class ScriptedRequest : public CContentWarehouseRequest
{
public:
    // With bChallenge set, the first attempt reports a proxy challenge instead of using a scripted
    // result.
    ScriptedRequest(Journal& rJournal, std::string strName, std::deque<bool> dequeResults, bool bChallenge = false)
        : m_rJournal(rJournal), m_strName(std::move(strName)), m_dequeResults(std::move(dequeResults)),
          m_bChallenge(bChallenge)
    {
    }
    // Logs the deletion under the Journal lock, because it may run on the request thread or on the
    // test thread, whichever lets go last.
    ~ScriptedRequest() override
    {
        std::lock_guard<std::mutex> lock(m_rJournal.mutex);
        m_rJournal.vecDeleted.push_back(m_strName);
    }
    // The time is recorded before the result is chosen, so it marks when the attempt began.
    // Returning false counts as a failed attempt, which the client retries after its delay.
    bool MakeRequest(CContentWarehouseClient* pCWClient) override
    {
        {
            std::lock_guard<std::mutex> lock(m_rJournal.mutex);
            m_rJournal.vecRuns.push_back(m_strName);
            m_rJournal.mapLastRun[m_strName] = std::chrono::steady_clock::now();
        }
        if (m_bChallenge)
        {
            // Cleared so that the attempt after credentials arrive takes the scripted result
            // instead of challenging again.
            m_bChallenge = false;
            // After this call the client is seen waiting for credentials while this request stays
            // unfinished, even though the attempt returns true.
            pCWClient->SetProxyAuthHostAndRealm("http://127.0.0.1:3128", "corp");
            return true;
        }
        // An exhausted script counts as success, so extra retries end instead of failing forever.
        if (m_dequeResults.empty())
            return true;
        const bool bResult = m_dequeResults.front();
        m_dequeResults.pop_front();
        return bResult;
    }

private:
    Journal& m_rJournal;
    std::string m_strName;
    std::deque<bool> m_dequeResults;
    bool m_bChallenge;
};

// A request whose attempts all fail (or give the results given), the first only once the gate opens.
class GatedRequest : public ScriptedRequest
{
public:
    // The default script is ten failures. GatedRequest itself gets the same default as the
    // requests the failing-client tests queue.
    GatedRequest(Journal& rJournal, std::future<void> futureGate, std::string strName = "gate",
                 std::deque<bool> dequeResults = std::deque<bool>(10, false))
        : ScriptedRequest(rJournal, std::move(strName), std::move(dequeResults)), m_futureGate(std::move(futureGate))
    {
    }
    bool MakeRequest(CContentWarehouseClient* pCWClient) override
    {
        // valid() turns false after get(), so only the first attempt waits at the gate and later
        // retries go straight through.
        if (m_futureGate.valid())
            m_futureGate.get();
        return ScriptedRequest::MakeRequest(pCWClient);
    }

private:
    std::future<void> m_futureGate;
};

// Member order matters: m_certs is built before m_env, which takes its CA certificate.
class WarehouseClient : public ::testing::Test
{
protected:
    // The delay given here is how long the client holds back after a failed attempt; the tests
    // pick values from 0ms to 10s.
    std::shared_ptr<CContentWarehouseClient> MakeClient(std::chrono::milliseconds retryDelay = 30ms)
    {
        return CContentWarehouseClient::Create("127.0.0.1", 1, ClientSettings(false, retryDelay));
    }
    // The request is handed to the client as a raw pointer. The test keeps it and must call Orphan
    // once when done, or the request is never deleted.
    ScriptedRequest* Queue(CContentWarehouseClient& rClient, const std::string& strName, std::deque<bool> dequeResults,
                           bool bChallenge = false)
    {
        auto* pRequest = new ScriptedRequest(m_journal, strName, std::move(dequeResults), bChallenge);
        EXPECT_TRUE(rClient.QueueRequest(pRequest));
        return pRequest;
    }

    TestCerts m_certs;
    HttpTestEnv m_env {m_certs.CACert()};
    Journal m_journal;
    LogCapture m_log;
};

TEST_F(WarehouseClient, TwoFailuresThenASuccessFinishWithTheCountBackAtZero)
{
    auto spClient = MakeClient();
    // Two failures and then a success: three attempts, status 1, and the failure count returns to
    // 0 because the success resets it.
    ScriptedRequest* pRequest = Queue(*spClient, "a", {false, false, true});
    ASSERT_TRUE(WaitFor([&] { return pRequest->GetStatus() != 0; }));
    EXPECT_EQ(1, pRequest->GetStatus());
    EXPECT_EQ(3, m_journal.Runs("a"));
    EXPECT_EQ(0, spClient->GetFailedAttempts());
    EXPECT_EQ(CContentWarehouseClient::STATE_RUNNING, spClient->GetState());
    // The request has already finished and left the queue, so this Orphan gives up the last share
    // and deletes it at once.
    pRequest->Orphan();
    EXPECT_TRUE(m_journal.Deleted("a"));
    pRequest = Queue(*spClient, "b", {true});
    ASSERT_TRUE(WaitFor([&] { return pRequest->GetStatus() == 1; }));
    // The client dequeued it when it finished, so this second call only logs an error.
    pRequest->OnDequeued();
    EXPECT_TRUE(m_log.Has("A request can only be dequeued once."));
    pRequest->Orphan();
    EXPECT_TRUE(m_journal.Deleted("b"));
}

TEST_F(WarehouseClient, AFailureHoldsBackTheWholeQueueUntilTheRetryTime)
{
    // The 400ms delay is long enough that "second", queued right after the first failure, must
    // wait on the shared retry time.
    auto spClient = MakeClient(400ms);
    ScriptedRequest* pFirst = Queue(*spClient, "first", {false, true});
    ASSERT_TRUE(WaitFor([&] { return m_journal.Runs("first") == 1; }));
    // Taken after the failure is seen, so it is slightly later than the failure itself. An attempt
    // at failure + 400ms is therefore still at least timeFailed + 300ms if the delay in seeing it
    // stays under 100ms.
    const auto timeFailed = std::chrono::steady_clock::now();
    ScriptedRequest* pSecond = Queue(*spClient, "second", {true});
    ASSERT_TRUE(WaitFor([&] { return pFirst->GetStatus() == 1 && pSecond->GetStatus() == 1; }));
    // The second was due first, yet waited for the first one's retry time.
    EXPECT_GE(m_journal.mapLastRun["second"], timeFailed + 300ms);
    // Once the wait ends, "second" runs before the retry of "first", and each succeeds on that
    // attempt.
    EXPECT_EQ((std::vector<std::string> {"first", "second", "first"}), m_journal.vecRuns);
    pFirst->Orphan();
    pSecond->Orphan();
}

TEST_F(WarehouseClient, OrphanedRequestsAreDeletedOnceWhicheverSideLetsGoLast)
{
    // The lines of a request's life are detail lines; set before the request thread starts.
    QUILLMOOR.SetMaxOutputLogLevel(15);
    // A shared_ptr built from nullptr with a deleter still calls the deleter, so the log level is
    // restored even when an ASSERT returns early.
    const std::shared_ptr<void> spRestoreLevel(nullptr, [](void*) { QUILLMOOR.SetMaxOutputLogLevel(7); });
    auto spClient = MakeClient(300ms);
    ScriptedRequest* pFailing = Queue(*spClient, "failing", {false, true});
    ASSERT_TRUE(WaitFor([&] { return m_journal.Runs("failing") == 1; }));
    // Queued behind the retry time: orphaned before it is ever run.
    ScriptedRequest* pWaiting = Queue(*spClient, "waiting", {true});
    // Orphaned while still queued, so the client deletes it later and never runs it (Runs stays
    // 0).
    pWaiting->Orphan();
    pWaiting = nullptr;
    pFailing->Orphan();
    // The client still holds "failing" for its retry, so Orphan alone must not delete it.
    EXPECT_FALSE(m_journal.Deleted("failing"));
    ASSERT_TRUE(WaitFor([&] { return m_journal.Deleted("failing") && m_journal.Deleted("waiting"); }));
    EXPECT_EQ(0, m_journal.Runs("waiting"));
    // Only one attempt: the orphaned request is dropped at its retry time instead of being
    // attempted again.
    EXPECT_EQ(1, m_journal.Runs("failing"));

    ScriptedRequest* pDone = Queue(*spClient, "done", {true});
    // Taken before Orphan deletes the request, because the life-cycle log lines name it by
    // address.
    const std::string strAddress = AddressText(pDone);
    ASSERT_TRUE(WaitFor([&] { return pDone->GetStatus() == 1; }));
    pDone->Orphan();
    EXPECT_TRUE(m_journal.Deleted("done"));
    for (const std::string& strText : {"Created request " + strAddress,
                                      "Destroying request " + strAddress})
    {
        const CapturedLogLine* pLine = m_log.Find(strText);
        ASSERT_NE(nullptr, pLine) << strText << "\n" << m_log.Dump();
        // Both life-cycle lines are logged at level 15, which is why the level was raised before
        // the client started.
        EXPECT_EQ(15, pLine->nLevel) << strText;
    }
    // Still alive through the client's share until both let go: queued behind a request that
    // waits at a gate, so the request thread cannot have run it and let go yet.
    std::promise<void> promiseGate;
    // "hold" blocks the request thread at its gate, so "twice" is still queued when it is orphaned
    // twice. The second call must only log, not delete again.
    auto* pHold = new GatedRequest(m_journal, promiseGate.get_future(), "hold", {true});
    ASSERT_TRUE(spClient->QueueRequest(pHold));
    ScriptedRequest* pTwice = Queue(*spClient, "twice", {true});
    pTwice->Orphan();
    pTwice->Orphan();
    EXPECT_TRUE(m_log.Has("A request can only be orphaned once."));
    // Opening the gate lets "hold" succeed and "twice" run. Both are then released by the client
    // and by the test.
    promiseGate.set_value();
    pHold->Orphan();
    ASSERT_TRUE(WaitFor([&] { return m_journal.Deleted("twice") && m_journal.Deleted("hold"); }));
}

TEST_F(WarehouseClient, TenFailuresInARowFailTheClientAndEveryQueuedRequest)
{
    auto spClient = MakeClient(10ms);
    // Scripts of 6, 10 and 10 failures. Whatever order the attempts run in, the client stops at
    // ten failures in a row, so the three run counts sum to exactly 10.
    ScriptedRequest* pA = Queue(*spClient, "a", std::deque<bool>(6, false));
    ScriptedRequest* pB = Queue(*spClient, "b", std::deque<bool>(10, false));
    ScriptedRequest* pC = Queue(*spClient, "c", std::deque<bool>(10, false));
    ASSERT_TRUE(WaitFor([&] { return spClient->GetState() == CContentWarehouseClient::STATE_FAILED; }));
    EXPECT_EQ(10, m_journal.Runs("a") + m_journal.Runs("b") + m_journal.Runs("c"));
    for (ScriptedRequest* pRequest : {pA, pB, pC})
        EXPECT_EQ(2, pRequest->GetStatus());
    m_log.Clear();
    // Once the client has failed, a request factory returns nullptr and logs instead of queuing.
    EXPECT_EQ(nullptr, spClient->CreateRequestResolveProductRef(CCWProductRef(CKRString("demo"))));
    EXPECT_TRUE(m_log.Has("Content warehouse is no longer making requests."));
    for (ScriptedRequest* pRequest : {pA, pB, pC})
        pRequest->Orphan();
    EXPECT_TRUE(m_journal.Deleted("a") && m_journal.Deleted("b") && m_journal.Deleted("c"));
}

// The queued requests are failed before the client reads FAILED, so whoever sees the state
// finds every request ended. The state is watched without a pause so the first reading of
// FAILED is checked, over many rounds with a long queue.
TEST_F(WarehouseClient, EveryQueuedRequestHasFailedWhenTheClientReadsFailed)
{
    constexpr int ROUNDS = 20;
    constexpr int QUEUED = 100;
    for (int nRound = 0; nRound < ROUNDS; ++nRound)
    {
        // A zero retry delay makes the ten failures come as fast as possible, which widens any gap
        // between failing the requests and setting the state.
        auto spClient = MakeClient(0ms);
        // The first attempt waits until the whole queue is in.
        std::promise<void> promiseQueued;
        // The gate's ten scripted failures alone are enough to fail the client.
        auto* pGate = new GatedRequest(m_journal, promiseQueued.get_future());
        ASSERT_TRUE(spClient->QueueRequest(pGate));
        std::vector<ScriptedRequest*> vecRequests;
        for (int n = 0; n < QUEUED; ++n)
            vecRequests.push_back(Queue(*spClient, "queued", std::deque<bool>(10, false)));
        promiseQueued.set_value();
        // Bounds the spin so that a client that never fails ends the loop, and the ASSERT below
        // reports it.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (spClient->GetState() != CContentWarehouseClient::STATE_FAILED &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        int nNotFailed = 0;
        for (ScriptedRequest* pRequest : vecRequests)
            nNotFailed += pRequest->GetStatus() == 2 ? 0 : 1;
        ASSERT_EQ(CContentWarehouseClient::STATE_FAILED, spClient->GetState());
        EXPECT_EQ(0, nNotFailed) << "round " << nRound;
        pGate->Orphan();
        for (ScriptedRequest* pRequest : vecRequests)
            pRequest->Orphan();
    }
}

TEST_F(WarehouseClient, AProxyChallengeStopsTheQueueUntilCredentialsComeIn)
{
    auto spClient = MakeClient();
    // Before any challenge, setting credentials is refused and logged.
    EXPECT_FALSE(spClient->SetProxyCredentials(CProxyCredentials("u", "p")));
    EXPECT_TRUE(m_log.Has("Didn't need proxy credentials."));
    ScriptedRequest* pChallenged = Queue(*spClient, "challenged", {true}, true);
    // The flag is read with load() because the request thread sets it.
    ASSERT_TRUE(WaitFor([&] { return spClient->m_bNeedsProxyCredentials.load(); }));
    ScriptedRequest* pOther = Queue(*spClient, "other", {true});
    CKRString strHost, strRealm;
    EXPECT_TRUE(spClient->GetProxyAuthHostAndRealm(strHost, strRealm));
    EXPECT_EQ("http://127.0.0.1:3128", strHost);
    EXPECT_EQ("corp", strRealm);
    // A credential with an empty user name is accepted by the call but does not release the queue:
    // the checks after the pause see the flag still set and nothing run.
    EXPECT_TRUE(spClient->SetProxyCredentials(CProxyCredentials("", "p")));
    // With the 30ms default retry delay, 200ms covers several passes of the request thread.
    std::this_thread::sleep_for(200ms); // several looks of the thread
    EXPECT_EQ(0, m_journal.Runs("other"));
    EXPECT_EQ(0, pChallenged->GetStatus());
    EXPECT_TRUE(spClient->m_bNeedsProxyCredentials);

    EXPECT_TRUE(spClient->SetProxyCredentials(CProxyCredentials("user", "secret")));
    ASSERT_TRUE(WaitFor([&] { return pChallenged->GetStatus() == 1 && pOther->GetStatus() == 1; }));
    // Two attempts for "challenged": the challenge, then the scripted success once real
    // credentials arrive. "other" runs only after that.
    EXPECT_EQ(2, m_journal.Runs("challenged"));
    EXPECT_TRUE(spClient->m_bHasProxyCredentials);
    CProxyCredentials objCredentials;
    EXPECT_TRUE(spClient->GetProxyCredentials(&objCredentials));
    EXPECT_EQ("user", objCredentials.GetUsername());
    pChallenged->Orphan();
    pOther->Orphan();
}

TEST_F(WarehouseClient, TheConnectionBelongsToTheRequestThread)
{
    auto spClient = MakeClient();
    // Called from the test thread, so it returns nullptr and logs instead of handing out the
    // request thread's connection.
    EXPECT_EQ(nullptr, spClient->GetHttpConnection());
    EXPECT_TRUE(m_log.Has("Tried to get the HTTP connection outside of the request thread."));
    EXPECT_EQ("http://127.0.0.1:1", spClient->GetServerURL());
}

TEST_F(WarehouseClient, DestroyingTheClientDequeuesPendingRequests)
{
    // A 10s delay keeps "failing" waiting on its retry for the rest of the test.
    auto spClient = MakeClient(10s);
    ScriptedRequest* pFailing = Queue(*spClient, "failing", {false});
    ASSERT_TRUE(WaitFor([&] { return m_journal.Runs("failing") == 1; }));
    ScriptedRequest* pOrphaned = Queue(*spClient, "orphaned", {true});
    pOrphaned->Orphan();
    // Destroying the client deletes the orphaned request it held. The request the test still holds
    // is dequeued but not deleted, and its status stays 0 (unfinished).
    spClient.reset();
    EXPECT_TRUE(m_journal.Deleted("orphaned"));
    EXPECT_FALSE(m_journal.Deleted("failing"));
    EXPECT_EQ(0, pFailing->GetStatus());
    pFailing->Orphan();
    EXPECT_TRUE(m_journal.Deleted("failing"));
}

} // namespace
