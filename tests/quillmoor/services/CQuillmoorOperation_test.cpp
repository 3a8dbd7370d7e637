/*
 * Exercises CQuillmoorOperation's holder rules outside any queue. An operation is held by its
 * creator and, while its in-queue flag is set, by a queue. Whichever of Release and
 * NotifyRemovedFromQueue comes last deletes it. Each step writes a debug line carrying the
 * address, which the tests match. Further tests cover refused flag changes, the status marks, and
 * a Release nested inside a destructor under the shared recursive mutex.
 */
#include "quillmoor/services/CQuillmoorOperation.h"

#include "quillmoor/QuillmoorLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cinttypes>

namespace {

// Sets a caller-owned flag from its destructor, so a test can see deletion happen at exactly the
// call that should cause it.
class CNoteDestruction : public CQuillmoorOperation
{
public:
    explicit CNoteDestruction(bool& rbDestroyed) : m_rbDestroyed(rbDestroyed) {}
    bool Perform() override { return true; }

protected:
    ~CNoteDestruction() override { m_rbDestroyed = true; }

private:
    bool& m_rbDestroyed;
};

// Appends the pointer as "0x" plus 16 upper-case hex digits, the form the log lines use.
std::string WithAddress(const char* szText, const void* p)
{
    return CKRString::FormatString("%s0x%016" PRIXPTR, szText, reinterpret_cast<std::uintptr_t>(p)).ToStdString();
}

class CQuillmoorOperationTest : public testing::Test
{
protected:
    void SetUp() override { QUILLMOOR.SetMaxOutputLogLevel(LVL_DEBUG); }
    void TearDown() override { QUILLMOOR.SetMaxOutputLogLevel(m_nOldLevel); }

    int m_nOldLevel = QUILLMOOR.GetMaxOutputLogLevel();
    LogCapture m_capture;
};

} // namespace

TEST_F(CQuillmoorOperationTest, ReleaseOutsideAQueueDeletesAtOnce)
{
    bool bDestroyed = false;
    CQuillmoorOperation* pOperation = new CNoteDestruction(bDestroyed);
    EXPECT_TRUE(m_capture.Has(WithAddress("Created operation ", pOperation)));
    EXPECT_EQ(pOperation->GetStatus(), OPER_STATUS_PENDING);
    // Keeps the address as a plain pointer, so expected lines can still be built after the object
    // is gone.
    const void* pAddress = pOperation;
    pOperation->Release();
    EXPECT_TRUE(bDestroyed);
    EXPECT_TRUE(m_capture.Has(WithAddress("Releasing ", pAddress)));
    EXPECT_TRUE(m_capture.Has(WithAddress("Releasing and not in queue.  Deleting ", pAddress)));
    EXPECT_TRUE(m_capture.Has(WithAddress("Destroying operation ", pAddress)));
}

TEST_F(CQuillmoorOperationTest, WhicheverLetsGoLastDeletes)
{
    // The queue lets go after the owner.
    bool bDestroyed = false;
    CQuillmoorOperation* pOperation = new CNoteDestruction(bDestroyed);
    // The in-queue flag counts as a second hold, so the owner's Release below only drops its own
    // hold and does not delete.
    ASSERT_TRUE(pOperation->NotifyAddedToQueue());
    pOperation->Release();
    EXPECT_FALSE(bDestroyed);
    const void* pAddress = pOperation;
    EXPECT_TRUE(pOperation->NotifyRemovedFromQueue());
    EXPECT_TRUE(bDestroyed);
    EXPECT_TRUE(m_capture.Has(WithAddress("Notified removed from queue: ", pAddress)));
    EXPECT_TRUE(m_capture.Has(WithAddress("No longer in queue and previously released.  Deleting ", pAddress)));

    // The owner lets go after the queue.
    bDestroyed = false;
    pOperation = new CNoteDestruction(bDestroyed);
    ASSERT_TRUE(pOperation->NotifyAddedToQueue());
    EXPECT_TRUE(pOperation->NotifyRemovedFromQueue());
    EXPECT_FALSE(bDestroyed);
    pOperation->Release();
    EXPECT_TRUE(bDestroyed);
}

TEST_F(CQuillmoorOperationTest, QueueFlagMisuseIsRefused)
{
    bool bDestroyed = false;
    CQuillmoorOperation* pOperation = new CNoteDestruction(bDestroyed);
    // Removing while not in a queue is refused and logged, and so is a second add while in one.
    // Neither changes the flag, so the single remove later succeeds.
    EXPECT_FALSE(pOperation->NotifyRemovedFromQueue());
    EXPECT_TRUE(m_capture.Has("m_bIsInQueue is false"));
    ASSERT_TRUE(pOperation->NotifyAddedToQueue());
    EXPECT_TRUE(m_capture.Has(WithAddress("Notified added to queue: ", pOperation)));
    EXPECT_FALSE(pOperation->NotifyAddedToQueue());
    EXPECT_TRUE(m_capture.Has("!m_bIsInQueue is false"));
    EXPECT_TRUE(pOperation->NotifyRemovedFromQueue());
    EXPECT_FALSE(bDestroyed);
    pOperation->Release();
    EXPECT_TRUE(bDestroyed);
}

TEST_F(CQuillmoorOperationTest, MarksSetTheStatusAndLog)
{
    bool bDestroyed = false;
    CQuillmoorOperation* pOperation = new CNoteDestruction(bDestroyed);
    // The marks also work outside a queue, and a later mark overwrites an earlier one: FINISHED,
    // then FAILED.
    pOperation->MarkFinished();
    EXPECT_EQ(pOperation->GetStatus(), OPER_STATUS_FINISHED);
    EXPECT_TRUE(m_capture.Has(WithAddress("Finished in ", pOperation)));
    pOperation->MarkFailed();
    EXPECT_EQ(pOperation->GetStatus(), OPER_STATUS_FAILED);
    EXPECT_TRUE(m_capture.Has(WithAddress("Failed in ", pOperation)));
    pOperation->Release();
}

TEST_F(CQuillmoorOperationTest, ADestructorMayReleaseAnotherOperation)
{
    // The release below runs while the mutex is held by the release that deletes the parent.
    class CParent : public CNoteDestruction
    {
    public:
        CParent(bool& rbDestroyed, CQuillmoorOperation* pChild) : CNoteDestruction(rbDestroyed), m_pChild(pChild) {}

    protected:
        ~CParent() override { m_pChild->Release(); }

    private:
        CQuillmoorOperation* m_pChild;
    };
    bool bParentDestroyed = false;
    bool bChildDestroyed = false;
    // One Release deletes the parent, whose destructor releases the child, so both flags are true
    // after a single call.
    CQuillmoorOperation* pParent = new CParent(bParentDestroyed, new CNoteDestruction(bChildDestroyed));
    pParent->Release();
    EXPECT_TRUE(bParentDestroyed);
    EXPECT_TRUE(bChildDestroyed);
}

TEST(CQuillmoorOperationMutex, IsOneRecursiveMutex)
{
    // GetMutex hands back the same object every time, and locking it twice on one thread does not
    // deadlock. That is what lets the nested Release in the previous test proceed.
    std::recursive_mutex& rMutex = CQuillmoorOperation::GetMutex();
    EXPECT_EQ(&rMutex, &CQuillmoorOperation::GetMutex());
    std::lock_guard<std::recursive_mutex> outer(rMutex);
    std::lock_guard<std::recursive_mutex> inner(rMutex);
}
