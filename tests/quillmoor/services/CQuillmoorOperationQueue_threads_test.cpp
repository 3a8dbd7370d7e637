/*
 * Drives CQuillmoorOperationQueue's worker thread with scripted operations that record each turn
 * and their own destruction in a mutex-guarded Journal, which the test thread reads while the
 * worker writes. QueueOperation leaves the caller holding the operation, so the caller must
 * Release it later. QueueAndForgetOperation drops the caller's hold, and the last holder to let go
 * deletes it. Gates built from shared futures keep the worker blocked inside a first operation, so
 * later operations are all queued before any of them runs. Captured log lines at debug level
 * confirm refusals, failures, and which side deleted an operation.
 */
#include "quillmoor/services/internal/CQuillmoorOperStopQueue.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include "quillmoor/QuillmoorLog.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the test sees of its operations, shared with the worker thread.
struct Journal
{
    // Guards both lists, since Note runs on the worker thread while Steps and IsDestroyed run on
    // the test thread.
    std::mutex mutex;
    std::vector<std::string> vecSteps;
    std::vector<std::string> vecDestroyed;

    // Takes the list to append to, so the same lock covers either vecSteps or vecDestroyed.
    void Note(std::vector<std::string>& rList, const std::string& strEntry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        rList.push_back(strEntry);
    }
    // Returns a copy, so the caller can inspect it after the lock is gone while the worker keeps
    // appending.
    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return vecSteps;
    }
    bool IsDestroyed(const std::string& strName)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(vecDestroyed.begin(), vecDestroyed.end(), strName) != vecDestroyed.end();
    }
};

// The OperationThatIsNoLongerPendingLeavesTheQueue test shows that FinishThenFalse ends as
// OPER_STATUS_FAILED, so a false return overrides an earlier MarkFinished.
enum class Ending
{
    Finish,           // MarkFinished, true
    Fail,             // false, status untouched
    FinishThenFalse,  // MarkFinished, false
    MarkFailedTrue,   // MarkFailed, true
    Never,            // true, still pending
};

// Does nSteps turns, then ends as told; an optional gate holds its first turn.
class CScriptedOperation : public CQuillmoorOperation
{
public:
    // The default gate is an invalid future, which means no wait at all.
    CScriptedOperation(Journal& rJournal, std::string strName, int nSteps, Ending eEnding,
                       std::shared_future<void> gate = {})
        : m_rJournal(rJournal), m_strName(std::move(strName)), m_nSteps(nSteps), m_eEnding(eEnding),
          m_gate(std::move(gate))
    {
    }

    bool Perform() override
    {
        // Every turn checks the gate, but once it has been set the wait returns at once, so only
        // the first turn can block.
        if (m_gate.valid())
            m_gate.wait();
        // Turns are counted from 1. With nSteps 3 and Finish, turns "A1" and "A2" return true with
        // the status untouched, and turn "A3" marks the operation finished.
        ++m_nDone;
        m_rJournal.Note(m_rJournal.vecSteps, m_strName + std::to_string(m_nDone));
        if (m_eEnding == Ending::Never || m_nDone < m_nSteps)
            return true;
        switch (m_eEnding)
        {
        case Ending::Finish: MarkFinished(); return true;
        case Ending::Fail: return false;
        case Ending::FinishThenFalse: MarkFinished(); return false;
        case Ending::MarkFailedTrue: MarkFailed(); return true;
        // Never has already returned above; this case only keeps the switch covering every value.
        case Ending::Never: break;
        }
        return true;
    }

protected:
    // Protected, so the test cannot delete the operation directly; it goes away only through
    // Release or the queue, and the note records when.
    ~CScriptedOperation() override { m_rJournal.Note(m_rJournal.vecDestroyed, m_strName); }

private:
    Journal& m_rJournal;
    std::string m_strName;
    int m_nSteps;
    Ending m_eEnding;
    std::shared_future<void> m_gate;
    int m_nDone = 0;
};

// Returns WaitFor's result, so false means some listed operation was still pending when WaitFor
// gave up.
bool WaitUntilDone(const std::vector<CQuillmoorOperation*>& vecOperations)
{
    return WaitFor([&] {
        return std::all_of(vecOperations.begin(), vecOperations.end(),
                           [](CQuillmoorOperation* p) { return p->GetStatus() != OPER_STATUS_PENDING; });
    });
}

// Level 15 lines are wanted; the level is set before any worker starts and restored after.
class CQuillmoorOperationQueueTest : public testing::Test
{
protected:
    void SetUp() override { QUILLMOOR.SetMaxOutputLogLevel(LVL_DEBUG); }
    void TearDown() override { QUILLMOOR.SetMaxOutputLogLevel(m_nOldLevel); }

    // Initialised when the fixture is built, before SetUp lowers the level, so TearDown restores
    // the level that was in effect before the test.
    int m_nOldLevel = QUILLMOOR.GetMaxOutputLogLevel();
    LogCapture m_capture;
    Journal m_journal;
};

} // namespace

TEST_F(CQuillmoorOperationQueueTest, CreateGivesARunningQueue)
{
    std::shared_ptr<CQuillmoorOperationQueue> spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_TRUE(spQueue);
    // The caller's hold is gone after this call, so the destructor note is the only sign that the
    // operation has finished.
    ASSERT_TRUE(spQueue->QueueAndForgetOperation(new CScriptedOperation(m_journal, "only", 2, Ending::Finish)));
    ASSERT_TRUE(WaitFor([&] { return m_journal.IsDestroyed("only"); }));
    EXPECT_EQ(m_journal.Steps(), (std::vector<std::string> {"only1", "only2"}));
}

TEST_F(CQuillmoorOperationQueueTest, PendingOperationsTakeTurns)
{
    std::promise<void> openGate;
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    // Queued first, the gate blocks the worker in its first turn until openGate is set, so A, B
    // and C are all queued before any of them runs.
    auto* pGate = new CScriptedOperation(m_journal, "gate", 1, Ending::Finish, openGate.get_future().share());
    auto* pA = new CScriptedOperation(m_journal, "A", 3, Ending::Finish);
    auto* pB = new CScriptedOperation(m_journal, "B", 1, Ending::Finish);
    auto* pC = new CScriptedOperation(m_journal, "C", 2, Ending::Finish);
    ASSERT_TRUE(spQueue->QueueAndForgetOperation(pGate));
    for (CQuillmoorOperation* pOperation : {pA, pB, pC})
        ASSERT_TRUE(spQueue->QueueOperation(pOperation));
    openGate.set_value();
    ASSERT_TRUE(WaitUntilDone({pA, pB, pC}));
    // Trace: the gate finishes after one turn and leaves the queue. One round gives A1, B1 and C1,
    // and B leaves after its single step. The next round gives A2 and C2, and C leaves. A3 comes
    // last.
    EXPECT_EQ(m_journal.Steps(), (std::vector<std::string> {"gate1", "A1", "B1", "C1", "A2", "C2", "A3"}));
    spQueue.reset();

    // Finished and out of the queue, but the owner still holds them.
    EXPECT_TRUE(m_journal.IsDestroyed("gate"));
    // The status stays FINISHED after the queue is gone, and each Release here is the last hold,
    // so it deletes the operation at once.
    for (CScriptedOperation* pOperation : {pA, pB, pC})
    {
        EXPECT_EQ(pOperation->GetStatus(), OPER_STATUS_FINISHED);
        pOperation->Release();
    }
    for (const char* szName : {"A", "B", "C"})
        EXPECT_TRUE(m_journal.IsDestroyed(szName)) << szName;
}

TEST_F(CQuillmoorOperationQueueTest, ForgottenOperationIsDeletedAfterItsTurn)
{
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    auto* pOperation = new CScriptedOperation(m_journal, "once", 1, Ending::Finish);
    // Formatted as "0x" plus 16 upper-case hex digits, the same form the log lines use, so they
    // can be matched.
    const std::string strAddress =
        CKRString::FormatString("0x%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pOperation)).ToStdString();
    ASSERT_TRUE(spQueue->QueueAndForgetOperation(pOperation));
    // Deleted after its one turn, while the queue still runs.
    EXPECT_TRUE(WaitFor([&] { return m_journal.IsDestroyed("once"); }));
    spQueue.reset();
    EXPECT_EQ(m_journal.Steps(), std::vector<std::string> {"once1"});
    EXPECT_TRUE(m_capture.Has("Queuing operation: " + strAddress));
    // Deleted by whichever let go last: usually the worker, unless it finished the turn before
    // QueueAndForgetOperation got to its release.
    EXPECT_TRUE(m_capture.Has("No longer in queue and previously released.  Deleting " + strAddress) ||
                m_capture.Has("Releasing and not in queue.  Deleting " + strAddress));
}

TEST_F(CQuillmoorOperationQueueTest, OperationThatIsNoLongerPendingLeavesTheQueue)
{
    struct Case
    {
        Ending eEnding;
        bool bLogsPerformFailed;
    };
    // Fail and FinishThenFalse return false from Perform, so both the Perform call and
    // PerformOperation are logged as failed. MarkFailedTrue returns true and logs neither, yet all
    // three end up failed.
    const Case aCases[] = {
        {Ending::Fail, true},
        {Ending::FinishThenFalse, true},
        {Ending::MarkFailedTrue, false},
    };
    for (const Case& c : aCases)
    {
        Journal journal;
        LogCapture capture;
        auto spQueue = CQuillmoorOperationQueue::Create();
        ASSERT_NE(nullptr, spQueue);
        auto* pOperation = new CScriptedOperation(journal, "op", 1, c.eEnding);
        ASSERT_TRUE(spQueue->QueueOperation(pOperation));
        ASSERT_TRUE(WaitUntilDone({pOperation}));
        spQueue.reset();
        EXPECT_EQ(pOperation->GetStatus(), OPER_STATUS_FAILED);
        // Stepped once and out of the queue, so the owner's release deletes it at once.
        EXPECT_EQ(journal.Steps(), std::vector<std::string> {"op1"});
        pOperation->Release();
        EXPECT_TRUE(journal.IsDestroyed("op"));
        EXPECT_EQ(capture.Has("Call pOperation->Perform() failed"), c.bLogsPerformFailed);
        EXPECT_EQ(capture.Has("Call PerformOperation(pOperation) failed"), c.bLogsPerformFailed);
    }
}

TEST_F(CQuillmoorOperationQueueTest, DestroyingTheQueueFailsWhatIsStillPending)
{
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    // Zero steps with Never means every turn returns true and stays pending, so all three are
    // still pending when the queue goes away.
    auto* pKept = new CScriptedOperation(m_journal, "kept", 0, Ending::Never);
    auto* pForgotten1 = new CScriptedOperation(m_journal, "forgotten1", 0, Ending::Never);
    auto* pForgotten2 = new CScriptedOperation(m_journal, "forgotten2", 0, Ending::Never);
    ASSERT_TRUE(spQueue->QueueOperation(pKept));
    ASSERT_TRUE(spQueue->QueueAndForgetOperation(pForgotten1));
    ASSERT_TRUE(spQueue->QueueAndForgetOperation(pForgotten2));
    // Destroying the queue marks each pending operation failed. The forgotten ones have no other
    // holder and are deleted. The kept one survives until its owner's Release.
    spQueue.reset();
    EXPECT_TRUE(m_journal.IsDestroyed("forgotten1"));
    EXPECT_TRUE(m_journal.IsDestroyed("forgotten2"));
    EXPECT_FALSE(m_journal.IsDestroyed("kept"));
    EXPECT_EQ(pKept->GetStatus(), OPER_STATUS_FAILED);
    pKept->Release();
    EXPECT_TRUE(m_journal.IsDestroyed("kept"));
}

TEST_F(CQuillmoorOperationQueueTest, AnOperationIsInOneQueueAtATime)
{
    std::promise<void> openGate;
    auto spFirst = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spFirst);
    auto spSecond = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spSecond);
    // The gate keeps the worker inside this operation's first turn, so the operation stays in the
    // first queue throughout the checks below.
    auto* pOperation = new CScriptedOperation(m_journal, "op", 1, Ending::Finish, openGate.get_future().share());
    ASSERT_TRUE(spFirst->QueueOperation(pOperation));
    // The second queue is refused because the operation's in-queue flag is already set.
    EXPECT_FALSE(spSecond->QueueOperation(pOperation));
    EXPECT_TRUE(m_capture.Has("!m_bIsInQueue is false"));
    // Refused for being queued already: the owner's hold goes, the queue deletes it later.
    EXPECT_FALSE(spFirst->QueueAndForgetOperation(pOperation));
    EXPECT_TRUE(m_capture.Has("Call QueueOperation(pOperation) failed"));
    EXPECT_FALSE(m_journal.IsDestroyed("op"));
    openGate.set_value();
    // Once the gate opens, the operation finishes its one turn and leaves the first queue. The
    // owner's hold was already dropped by the refused forget call, so leaving the queue deletes
    // it.
    EXPECT_TRUE(WaitFor([&] { return m_journal.IsDestroyed("op"); }));
    spFirst.reset();
    spSecond.reset();
    // Only one step was taken, so the second queue never ran the operation.
    EXPECT_EQ(m_journal.Steps(), std::vector<std::string> {"op1"});
}

TEST_F(CQuillmoorOperationQueueTest, StoppedQueueRefusesOperations)
{
    // A stop operation that tells the test when the worker is through with it.
    class CNotifyingStop : public CQuillmoorOperStopQueue
    {
    public:
        CNotifyingStop(CQuillmoorOperationQueue* pQueue, std::promise<void>& rDone)
            : CQuillmoorOperStopQueue(pQueue), m_rDone(rDone)
        {
        }

    protected:
        // By the time this runs, the worker has performed the stop operation and let go of it.
        ~CNotifyingStop() override { m_rDone.set_value(); }

    private:
        std::promise<void>& m_rDone;
    };

    std::promise<void> stopDone;
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    ASSERT_TRUE(spQueue->QueueAndForgetOperation(new CNotifyingStop(spQueue.get(), stopDone)));
    // The 30-second bound makes a stuck worker fail the test instead of hanging it.
    ASSERT_EQ(stopDone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    auto* pKept = new CScriptedOperation(m_journal, "kept", 1, Ending::Finish);
    // After the stop, QueueOperation refuses and the caller still holds pKept.
    EXPECT_FALSE(spQueue->QueueOperation(pKept));
    EXPECT_TRUE(m_capture.Has("m_bShouldRun is false"));
    // A refused forget still drops the caller's hold. The operation is in no queue, so it is
    // deleted at once.
    EXPECT_FALSE(spQueue->QueueAndForgetOperation(new CScriptedOperation(m_journal, "forgotten", 1, Ending::Finish)));
    EXPECT_TRUE(m_journal.IsDestroyed("forgotten"));
    EXPECT_FALSE(spQueue->QueueOperation(nullptr));
    EXPECT_TRUE(m_capture.Has("Handed in NULL pOperation"));

    spQueue.reset(); // must not hang
    // During destruction the queue tries to queue its own stop operation. That attempt fails on
    // the already stopped queue and is logged, and destruction still completes.
    EXPECT_TRUE(m_capture.Has("Call QueueAndForgetOperation(new CQuillmoorOperStopQueue(this)) failed"));
    // No scripted operation was ever performed on the stopped queue.
    EXPECT_TRUE(m_journal.Steps().empty());
    pKept->Release();
    EXPECT_TRUE(m_journal.IsDestroyed("kept"));
}

TEST(CLockedQueue, HandsElementsAcrossThreadsInOrder)
{
    // TryPop on an empty queue returns false instead of blocking.
    CLockedQueue<int> queue;
    int nElement = 0;
    EXPECT_FALSE(queue.TryPop(nElement));
    std::vector<int> vecReceived;
    // The consumer blocks in WaitAndPop until elements arrive. The 100 pushes from this thread
    // must come out in the same order, 0 to 99.
    std::thread consumer([&] {
        for (int i = 0; i < 100; ++i)
        {
            int n = 0;
            queue.WaitAndPop(n);
            vecReceived.push_back(n);
        }
    });
    for (int i = 0; i < 100; ++i)
        queue.Push(i);
    consumer.join();
    ASSERT_EQ(vecReceived.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(vecReceived[i], i);
    queue.Push(7);
    EXPECT_TRUE(queue.TryPop(nElement));
    EXPECT_EQ(nElement, 7);
}

// Operations that only wait do not spin the worker: after a round without change it rests,
// and a newly queued operation wakes it for its turn.
TEST_F(CQuillmoorOperationQueueTest, WaitingOperationsDoNotSpinTheWorker)
{
    // The timing checks below run without the debug level that SetUp set.
    QUILLMOOR.SetMaxOutputLogLevel(m_nOldLevel);
    auto spQueue = CQuillmoorOperationQueue::Create();
    ASSERT_NE(nullptr, spQueue);
    auto* pWaiting = new CScriptedOperation(m_journal, "W", 0, Ending::Never);
    ASSERT_TRUE(spQueue->QueueOperation(pWaiting));
    const auto timeStart = std::chrono::steady_clock::now();
    // The condition turns true only after a full second has passed, so this call serves as a
    // one-second wait.
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() - timeStart >= std::chrono::seconds(1); }));
    // About 100 rests of 10 ms fit in a second; a spinning worker takes many thousand steps.
    const std::size_t nSteps = m_journal.Steps().size();
    // At least two steps shows that W kept getting turns. The limit of 1000 is ten times the
    // roughly 100 rests expected in a second.
    EXPECT_GE(nSteps, 2u);
    EXPECT_LE(nSteps, 1000u);

    auto* pNew = new CScriptedOperation(m_journal, "N", 1, Ending::Finish);
    ASSERT_TRUE(spQueue->QueueOperation(pNew));
    ASSERT_TRUE(WaitUntilDone({pNew}));
    const std::vector<std::string> vecSteps = m_journal.Steps();
    const auto itNew = std::find(vecSteps.begin(), vecSteps.end(), "N1");
    ASSERT_NE(itNew, vecSteps.end());
    // Queued behind the waiting one, it comes after at most two more of its steps.
    EXPECT_LE(std::distance(vecSteps.begin(), itNew), static_cast<std::ptrdiff_t>(nSteps + 2));
    spQueue.reset();
    // Both operations are still held by the test after the queue is gone, so each Release deletes
    // one.
    pWaiting->Release();
    pNew->Release();
}
