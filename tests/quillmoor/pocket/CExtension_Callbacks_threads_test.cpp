// The host callbacks made from the extension's own threads while the queue worker and the
// owner use the pocket.
#include "quillmoor/pocket/CExtension.h"

#include "TestExtensionLibrary.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Queued behind the others: once it is done, everything queued before it was performed.
class MarkerOperation : public CQuillmoorOperation
{
public:
    // Marks itself finished inside Perform, so a thread polling its status sees the change as soon
    // as the worker has run it.
    bool Perform() override
    {
        MarkFinished();
        return true;
    }
};

// Unlike the single-thread fixture, this pocket has an operation queue and server launch data, and
// SetUp starts its server, so quit operations really run and stop it.
class ExtensionCallbackThreads : public ::testing::Test
{
public:
    std::unique_ptr<TestExtensionLibrary> m_upLibrary = std::make_unique<TestExtensionLibrary>("gen2");
    CRefPtr<CExtension> m_spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    // Given to the pocket only as a weak pointer, so this shared pointer is what keeps the queue
    // alive. TearDown resets the pocket before the queue.
    std::shared_ptr<CQuillmoorOperationQueue> m_spQueue = CQuillmoorOperationQueue::Create();
    CRefPtr<CPocket> m_spPocket;

    int m_nOldLevel = QUILLMOOR.GetMaxOutputLogLevel();

    void SetUp() override
    {
        // The operations' own lines are debug lines.
        QUILLMOOR.SetMaxOutputLogLevel(LVL_DEBUG);
        ASSERT_TRUE(m_spExtension);
        ASSERT_TRUE(m_spQueue);
        CPocket::Fields fields;
        fields.wpOperationQueue = m_spQueue;
        fields.spExtension = m_spExtension;
        auto spRelease = CRelease::Create(CQMVersion(CKRString("1")), false, CProduct::Create());
        auto spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, CKRString(), spRelease, "h");
        fields.spServerLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString("fr"), CKRString());
        m_spPocket = CRefPtr<CPocket>(new CPocket(fields));
        ASSERT_TRUE(m_spPocket->StartServer());
    }
    QM2Funcs& Host() { return *(*m_upLibrary)->pQM2Funcs; }
    // Queues a marker and waits for it to leave pending. Queueing failure short-circuits the &&,
    // so no wait happens. The test's reference is released whether or not the wait succeeded.
    bool DrainQueue()
    {
        auto* pMarker = new MarkerOperation();
        bool bDone = m_spQueue->QueueOperation(pMarker) &&
                     WaitFor([&] { return pMarker->GetStatus() != OPER_STATUS_PENDING; });
        pMarker->Release();
        return bDone;
    }
    void TearDown() override
    {
        QUILLMOOR.SetMaxOutputLogLevel(m_nOldLevel);
        m_spPocket.Reset();
        m_spQueue.reset();
        m_spExtension.Reset();
    }
};

TEST_F(ExtensionCallbackThreads, StopNotificationQueuesOneQuitThatStopsThePocket)
{
    LogCapture capture;
    // The real server handle of the started pocket, rather than a bare record.
    EXPECT_TRUE(Host().QM2_NotifyServerWantsToStop(nullptr, m_spPocket->GetServer()));
    ASSERT_TRUE(DrainQueue());
    // The quit operation ran on the worker and stopped the server through the gen2 stop entry.
    EXPECT_EQ(std::string("QX2_StopServer"), (*m_upLibrary)->szLastEntry);
    // The quit operation and the marker: two made, two gone.
    std::size_t nCreated = 0, nDestroyed = 0;
    for (const auto& str : capture.Texts())
    {
        // rfind with position 0 tests whether the line starts with the text.
        nCreated += str.rfind("Created operation", 0) == 0;
        nDestroyed += str.rfind("Destroying operation", 0) == 0;
    }
    EXPECT_EQ(2u, nCreated);
    EXPECT_EQ(2u, nDestroyed);
}

TEST_F(ExtensionCallbackThreads, CallbacksFromExtensionThreads)
{
    QXHandleRecord* pServer = m_spPocket->GetServer();
    std::vector<std::thread> vecThreads;
    // Four threads, 50 rounds each. A stop notification goes out when i is 0, 10, 20, 30 or 40, so
    // 20 in all race with the setters.
    for (int t = 0; t < 4; ++t)
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
            {
                Host().QM2_SetServerExitCode(nullptr, pServer, t);
                Host().QM2_SetServerFailErrorCode(nullptr, pServer, i);
                if (i % 10 == 0)
                    Host().QM2_NotifyServerWantsToStop(nullptr, pServer);
            }
        });
    std::int32_t n = 0;
    // The owner reads the code while the threads write it.
    for (int i = 0; i < 100; ++i)
        m_spPocket->GetServerExitCode(n);
    for (auto& thread : vecThreads)
        thread.join();
    ASSERT_TRUE(DrainQueue());
    EXPECT_TRUE(m_spPocket->GetServerExitCode(n));
    // Which thread wrote last is not fixed, so any of 0 to 3 is accepted.
    EXPECT_TRUE(n >= 0 && n < 4);
    EXPECT_TRUE(m_spPocket->GetServerFailErrorCode(n));
    // Every thread's last fail code is 49, so the result is 49 whichever thread wrote last.
    EXPECT_EQ(49, n);
}

// The pocket server sets the pocket id on its listen thread while a save running on the queue's
// worker reads it to name the save.
TEST_F(ExtensionCallbackThreads, ThePocketIdIsReadWhileItIsSet)
{
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i)
        {
            // Even rounds set one id and odd rounds the other; the last round, 199, is odd.
            void* pvOperation = m_spPocket->SetPocketId(CKRString(i % 2 == 0 ? "pocket-even" : "pocket-odd"));
            ASSERT_NE(nullptr, pvOperation);
            // Each returned operation is finished at once, so none are left behind.
            m_spPocket->FinishQXOperation(pvOperation);
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        const std::string strId = m_spPocket->GetPocketId().ToStdString();
        // Empty is accepted because the pocket was built without an id and a read may come before
        // the first set.
        EXPECT_TRUE(strId.empty() || strId == "pocket-even" || strId == "pocket-odd") << strId;
    }
    setter.join();
    // After the join, the last set (round 199) has won.
    EXPECT_EQ("pocket-odd", m_spPocket->GetPocketId().ToStdString());
}

} // namespace
