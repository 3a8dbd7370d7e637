// The owner handle over a counting stand-in, and over an operation on a real queue and a request
// on a real warehouse client, whose worker threads let go of their share while the owner does.

#include "quillmoor/services/COwnerHandle.h"

#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseRequest.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include "../librarian/warehouse/HttpTestEnv.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "support/peers/TestCerts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace {

// Stand-in work that counts how often its owner let go.
struct CountedWork
{
    // Counts LetGoOwnerShare calls, so each case can check the handle let go exactly once, or not
    // at all.
    int nLetGo = 0;
    // Status that PollOwnerShare reports, set directly by the poll test.
    OwnedStatus eStatus = OWNED_STATUS_PENDING;
};

// The tests expect the handle to call this on release and PollOwnerShare when polled; these
// overloads answer for CountedWork.
void LetGoOwnerShare(CountedWork* pWork)
{
    ++pWork->nLetGo;
}

OwnedStatus PollOwnerShare(const CountedWork& rWork)
{
    return rWork.eStatus;
}

using CountedHandle = COwnerHandle<CountedWork>;

// One ownership scenario, with the let-go counts expected for the first and second work after its
// steps finish.
struct MoveCase
{
    const char* szName;
    // Runs with two fresh works; the handles it makes are gone when it returns.
    std::function<void(CountedWork&, CountedWork&)> fnSteps;
    int nLetGoFirst;
    int nLetGoSecond;
};

TEST(OwnerHandle, LetsGoExactlyOnceHoweverItsOwnerLeavesIt)
{
    const MoveCase aCases[] = {
        {"destroyed at the end of its scope",
         [](CountedWork& rA, CountedWork&) {
             CountedHandle h(&rA);
             EXPECT_EQ(0, rA.nLetGo);
         },
         1, 0},
        {"reset at once, and a second reset does nothing",
         [](CountedWork& rA, CountedWork&) {
             CountedHandle h(&rA);
             h.Reset();
             EXPECT_EQ(1, rA.nLetGo);
             // After Reset the handle tests false and returns null; the second Reset must not
             // raise the count above 1.
             EXPECT_FALSE(h);
             EXPECT_EQ(nullptr, h.Get());
             h.Reset();
         },
         1, 0},
        {"moved into a new handle",
         [](CountedWork& rA, CountedWork&) {
             CountedHandle hFrom(&rA);
             CountedHandle hTo(std::move(hFrom));
             // The moved-from handle is empty, and the release happens only when hTo is destroyed
             // at the end of the lambda.
             EXPECT_FALSE(hFrom);
             EXPECT_EQ(&rA, hTo.Get());
             EXPECT_EQ(0, rA.nLetGo);
         },
         1, 0},
        {"assigned over a handle holding other work",
         [](CountedWork& rA, CountedWork& rB) {
             CountedHandle hFrom(&rA);
             CountedHandle hTo(&rB);
             hTo = std::move(hFrom);
             // Assignment lets go of B at once; A is let go later when hTo is destroyed, giving 1
             // and 1.
             EXPECT_EQ(1, rB.nLetGo);
             EXPECT_EQ(0, rA.nLetGo);
             EXPECT_EQ(&rA, hTo.Get());
         },
         1, 1},
        {"assigned to itself",
         [](CountedWork& rA, CountedWork&) {
             CountedHandle h(&rA);
             CountedHandle& rSame = h;
             // Moving a handle into itself must not release its work.
             h = std::move(rSame);
             EXPECT_EQ(0, rA.nLetGo);
             EXPECT_EQ(&rA, h.Get());
         },
         1, 0},
        {"an empty handle assigned over it",
         [](CountedWork& rA, CountedWork&) {
             CountedHandle h(&rA);
             h = CountedHandle();
             EXPECT_EQ(1, rA.nLetGo);
         },
         1, 0},
        {"left by an early return",
         [](CountedWork& rA, CountedWork&) {
             // The early return destroys h, and that destruction alone lets go once.
             const auto fnStep = [&](bool bFail) {
                 CountedHandle h(&rA);
                 if (bFail)
                     return false;
                 h.Reset();
                 return true;
             };
             EXPECT_FALSE(fnStep(true));
         },
         1, 0},
        {"kept in a growing container, one erased",
         [](CountedWork& rA, CountedWork& rB) {
             std::vector<CountedHandle> vecHandles;
             // Reallocation moves handles as the vector grows; the counts show moves do not let
             // go.
             vecHandles.emplace_back(&rA);
             vecHandles.emplace_back(&rB);
             vecHandles.emplace_back(nullptr);
             // Erasing the first handle lets go of A, and B moves down; B is let go only when the
             // vector is destroyed.
             vecHandles.erase(vecHandles.begin());
             EXPECT_EQ(1, rA.nLetGo);
             EXPECT_EQ(0, rB.nLetGo);
         },
         1, 1},
        {"empty handles let go of nothing",
         [](CountedWork&, CountedWork&) {
             CountedHandle h;
             h.Reset();
             CountedHandle hNull(nullptr);
             CountedHandle hMoved(std::move(h));
             // A handle moved from an empty one is still empty and compares equal to nullptr.
             EXPECT_TRUE(hMoved == nullptr);
         },
         0, 0},
    };
    for (const MoveCase& rCase : aCases)
    {
        // Each case runs with two fresh works, so its counts start from zero.
        SCOPED_TRACE(rCase.szName);
        CountedWork objA;
        CountedWork objB;
        rCase.fnSteps(objA, objB);
        EXPECT_EQ(rCase.nLetGoFirst, objA.nLetGo);
        EXPECT_EQ(rCase.nLetGoSecond, objB.nLetGo);
    }
}

TEST(OwnerHandle, PollAnswersTheWorksStatusAndAnEmptyHandleFailed)
{
    LogCapture objLog;
    CountedWork objWork;
    CountedHandle h(&objWork);
    for (OwnedStatus eStatus : {OWNED_STATUS_PENDING, OWNED_STATUS_FINISHED, OWNED_STATUS_FAILED})
    {
        objWork.eStatus = eStatus;
        // While the handle holds work, Poll reports the work's own status and logs nothing.
        EXPECT_EQ(eStatus, h.Poll());
    }
    EXPECT_FALSE(objLog.HasSubstring("is NULL"));
    h.Reset();
    // An empty handle answers FAILED and logs that its pointer is null.
    EXPECT_EQ(OWNED_STATUS_FAILED, h.Poll());
    EXPECT_TRUE(objLog.Has("m_p is NULL")) << objLog.Dump();
}

// Work on a worker thread that holds on until the gate opens, then ends as the gate says.
struct Gate
{
    // Shared between the test and the work: the work records when it has started, and its
    // destructor counts its deletions.
    explicit Gate(bool bSucceed) : m_bSucceed(bSucceed) {}
    void Open() { m_promiseOpen.set_value(); }
    // A zero-length wait lets the operation check the gate without blocking its worker.
    bool IsOpen() const { return m_futureOpen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    const bool m_bSucceed;
    std::promise<void> m_promiseOpen;
    // Built from m_promiseOpen, which is declared first; a shared future lets both the operation
    // and the request read it.
    std::shared_future<void> m_futureOpen {m_promiseOpen.get_future().share()};
    std::atomic<bool> m_bEntered {false};
    std::atomic<int> m_nDeleted {0};
};

class GatedOperation : public CQuillmoorOperation
{
public:
    explicit GatedOperation(Gate& rGate) : m_rGate(rGate) {}
    // The queue calls this repeatedly: returning false fails the operation, and returning true
    // after MarkFinished finishes it.
    bool Perform() override
    {
        m_rGate.m_bEntered = true;
        // Pending until the gate opens: the queue gives it another turn.
        if (!m_rGate.IsOpen())
            return true;
        if (!m_rGate.m_bSucceed)
            return false;
        MarkFinished();
        return true;
    }

protected:
    // The protected destructor stops code outside the class hierarchy from deleting the operation
    // directly.
    ~GatedOperation() override { ++m_rGate.m_nDeleted; }

private:
    Gate& m_rGate;
};

class GatedRequest : public CContentWarehouseRequest
{
public:
    explicit GatedRequest(Gate& rGate) : m_rGate(rGate) {}
    ~GatedRequest() override { ++m_rGate.m_nDeleted; }
    // Blocks the request thread until the gate opens, then reports the gate's outcome as the
    // attempt's result.
    bool MakeRequest(CContentWarehouseClient*) override
    {
        m_rGate.m_bEntered = true;
        m_rGate.m_futureOpen.wait();
        return m_rGate.m_bSucceed;
    }

private:
    Gate& m_rGate;
};

// An operation queue and its worker.
struct OperationWorker
{
    using Work = GatedOperation;
    // Queueing fails if the queue could not be created.
    bool Queue(Work* pWork) { return m_spQueue && m_spQueue->QueueOperation(pWork); }
    std::shared_ptr<CQuillmoorOperationQueue> m_spQueue = CQuillmoorOperationQueue::Create();
};

// A warehouse client and its request thread; one failed attempt fails the request.
struct RequestWorker
{
    using Work = GatedRequest;
    static CCWClientSettings Settings()
    {
        CCWClientSettings objSettings = ClientSettings(false, std::chrono::milliseconds(20));
        // With a single attempt, a false MakeRequest fails the request without a retry.
        objSettings.nMaxAttempts = 1;
        return objSettings;
    }
    bool Queue(Work* pWork) { return m_spClient && m_spClient->QueueRequest(pWork); }
    TestCerts m_certs;
    // m_certs is declared first, so its CA certificate exists when the environment is built from
    // it.
    HttpTestEnv m_env {m_certs.CACert()};
    std::shared_ptr<CContentWarehouseClient> m_spClient = CContentWarehouseClient::Create("127.0.0.1", 1, Settings());
};

template <class TWorker>
class OwnerHandleOnWorker : public ::testing::Test
{
};

using Workers = ::testing::Types<OperationWorker, RequestWorker>;
TYPED_TEST_SUITE(OwnerHandleOnWorker, Workers);

// Runs every leave style with each side letting go first and with both outcomes: 16 runs per
// worker type.
TYPED_TEST(OwnerHandleOnWorker, TheWorkIsDeletedOnceWhicheverSideLetsGoLast)
{
    using Handle = COwnerHandle<typename TypeParam::Work>;
    struct Leave
    {
        const char* szName;
        std::function<void(Handle&)> fnLeave;
    };
    const Leave aLeaves[] = {
        {"reset", [](Handle& rHandle) { rHandle.Reset(); }},
        {"assigned over", [](Handle& rHandle) { rHandle = Handle(); }},
        {"moved away and destroyed", [](Handle& rHandle) { Handle hGone(std::move(rHandle)); }},
        {"destroyed", [](Handle&) {}},
    };
    LogCapture objLog;
    for (const Leave& rLeave : aLeaves)
    {
        for (const bool bOwnerFirst : {true, false})
        {
            for (const bool bSucceed : {true, false})
            {
                SCOPED_TRACE(std::string(rLeave.szName) + (bOwnerFirst ? ", owner first" : ", worker first") +
                             (bSucceed ? ", finished" : ", failed"));
                Gate objGate(bSucceed);
                // The worker sits on the heap so it can be destroyed on purpose after the deletion
                // check.
                auto upWorker = std::make_unique<TypeParam>();
                {
                    // The handle owns the new work, and the worker receives the same raw pointer
                    // when it is queued.
                    Handle h(new typename TypeParam::Work(objGate));
                    ASSERT_TRUE(upWorker->Queue(h.Get()));
                    // Waiting for the work to start puts the owner's release inside the worker's
                    // processing, not before it begins.
                    ASSERT_TRUE(WaitFor([&] { return objGate.m_bEntered.load(); }));
                    EXPECT_EQ(OWNED_STATUS_PENDING, h.Poll());
                    if (!bOwnerFirst)
                    {
                        objGate.Open();
                        // In the worker-first runs, the work must reach its final status while the
                        // owner still holds it, so it must not be deleted yet.
                        ASSERT_TRUE(WaitFor([&] { return h.Poll() != OWNED_STATUS_PENDING; }));
                        EXPECT_EQ(bSucceed ? OWNED_STATUS_FINISHED : OWNED_STATUS_FAILED, h.Poll());
                        EXPECT_EQ(0, objGate.m_nDeleted.load());
                    }
                    // The destroyed leave does nothing here, so the handle's destruction at the
                    // closing brace does the release.
                    rLeave.fnLeave(h);
                }
                if (bOwnerFirst)
                {
                    // The worker still holds it.
                    EXPECT_EQ(0, objGate.m_nDeleted.load());
                    objGate.Open();
                }
                // The work is deleted once the later of the two sides lets go, whichever that is.
                ASSERT_TRUE(WaitFor([&] { return objGate.m_nDeleted.load() == 1; }));
                upWorker.reset();
                // Destroying the worker afterwards must not delete the work a second time.
                EXPECT_EQ(1, objGate.m_nDeleted.load());
            }
        }
    }
    // No log line about orphaning a work twice may appear in any of the runs.
    EXPECT_FALSE(objLog.HasSubstring("only be orphaned once")) << objLog.Dump();
}

} // namespace
