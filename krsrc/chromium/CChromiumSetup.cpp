/*
 * Keeps the process-wide capturing and bound network logs behind one mutex, and gives each thread
 * a counted record that owns its message loop. InitOnce and CleanupOnce swap the shared logs under
 * that lock. The getters hand out shared_ptr copies, so a holder keeps its logs alive after
 * CleanupOnce. The thread record is thread_local, so InitThread and CleanupThread must be paired
 * on the same thread. PollThread drains only the calling thread's loop.
 */
#include "krsrc/chromium/CChromiumSetup.h"

#include "krcommon/CKRString.h"

#include <cstdio>
#include <mutex>

namespace {

// The loop is made when the count goes from 0 to 1 and dropped when it goes from 1 to 0. The test
// seam can leave a record with a count but no loop.
struct ThreadRecord
{
    std::unique_ptr<CMessageLoop> upMessageLoop;
    std::int32_t nUseCount = 0;
};

// Made lazily by InitThread or the test seam. It is freed when the thread ends or when
// CleanupThread brings the count back to 0.
thread_local std::unique_ptr<ThreadRecord> tl_upThreadRecord;

// Guards both log pointers, so a reader never sees one replaced without the other.
std::mutex s_mutexLogs;
std::shared_ptr<CCapturingNetLog> s_spNetLog;
std::shared_ptr<CBoundNetLog> s_spBoundNetLog;

// Standard output, flushed at once so the line is not lost or reordered with other writers.
void PrintToStdout(const CKRString& strText)
{
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    std::fflush(stdout);
}

void PrintInvalidRefCount(std::int32_t nCount)
{
    PrintToStdout(CKRString::FormatString("Invalid ref count %d\n", nCount));
}

} // namespace

CChromiumSetup::~CChromiumSetup()
{
    PrintToStdout("Cleaning up!\n");
}

bool CChromiumSetup::InitOnce()
{
    // Both logs are built before the lock, so the mutex is held only for the swap. Calling
    // InitOnce again replaces the logs, and earlier holders keep the old pair.
    auto spNetLog = std::make_shared<CCapturingNetLog>();
    auto spBoundNetLog = std::make_shared<CBoundNetLog>(spNetLog);
    std::lock_guard<std::mutex> lock(s_mutexLogs);
    s_spNetLog = std::move(spNetLog);
    s_spBoundNetLog = std::move(spBoundNetLog);
    return true;
}

bool CChromiumSetup::CleanupOnce()
{
    std::lock_guard<std::mutex> lock(s_mutexLogs);
    // A resolver still running keeps its own hold on the logs.
    s_spBoundNetLog.reset();
    s_spNetLog.reset();
    return true;
}

std::shared_ptr<CCapturingNetLog> CChromiumSetup::GetNetLog()
{
    std::lock_guard<std::mutex> lock(s_mutexLogs);
    return s_spNetLog;
}

std::shared_ptr<CBoundNetLog> CChromiumSetup::GetBoundNetLog()
{
    std::lock_guard<std::mutex> lock(s_mutexLogs);
    return s_spBoundNetLog;
}

bool CChromiumSetup::InitThread()
{
    if (!tl_upThreadRecord)
        tl_upThreadRecord = std::make_unique<ThreadRecord>();
    ThreadRecord& record = *tl_upThreadRecord;
    // A negative count, reachable only through the test seam, is reported and left as it is rather
    // than incremented.
    if (record.nUseCount < 0)
    {
        PrintInvalidRefCount(record.nUseCount);
        return true;
    }
    // Only the outermost call makes a loop. For example, counts 0→1 make the loop, while 1→2 keeps
    // the same one.
    if (record.nUseCount == 0)
        record.upMessageLoop = std::make_unique<CMessageLoop>();
    ++record.nUseCount;
    return true;
}

bool CChromiumSetup::CleanupThread()
{
    if (!tl_upThreadRecord)
        return true;
    ThreadRecord& record = *tl_upThreadRecord;
    // A count below 1, such as an extra CleanupThread, is reported and nothing is destroyed.
    if (record.nUseCount < 1)
    {
        PrintInvalidRefCount(record.nUseCount);
        return true;
    }
    // A count of 1 means this is the last call. The loop goes first, then the whole record once
    // the count reaches 0, so GetThreadUseCount reads 0 again.
    if (record.nUseCount == 1)
        record.upMessageLoop.reset();
    if (--record.nUseCount == 0)
        tl_upThreadRecord.reset();
    return true;
}

bool CChromiumSetup::PollThread()
{
    if (CMessageLoop* pLoop = GetThreadMessageLoop())
        pLoop->RunUntilIdle();
    return true;
}

CMessageLoop* CChromiumSetup::GetThreadMessageLoop()
{
    return tl_upThreadRecord ? tl_upThreadRecord->upMessageLoop.get() : nullptr;
}

std::int32_t CChromiumSetup::GetThreadUseCount()
{
    return tl_upThreadRecord ? tl_upThreadRecord->nUseCount : 0;
}

void CChromiumSetup::SetThreadUseCountForTesting(std::int32_t nCount)
{
    if (!tl_upThreadRecord)
        tl_upThreadRecord = std::make_unique<ThreadRecord>();
    tl_upThreadRecord->nUseCount = nCount;
}
