#pragma once
// Set-up of the kit layer: the process-wide network logs (made once by CLibChromium) and a
// counted message loop on every thread that waits for proxy answers.

#include "krsrc/chromium/CMessageLoop.h"
#include "krsrc/chromium/CNetLog.h"

#include <cstdint>
#include <memory>

class CChromiumSetup
{
public:
    // Never made; only the static members are used.
    virtual ~CChromiumSetup();

    // Makes the capturing network log and the bound log on it. True.
    static bool InitOnce();
    // Drops the bound log, then the capturing log. True.
    static bool CleanupOnce();
    // Null before InitOnce and after CleanupOnce.
    static std::shared_ptr<CCapturingNetLog> GetNetLog();
    static std::shared_ptr<CBoundNetLog> GetBoundNetLog();

    // Counted per thread: the outermost InitThread makes the thread's loop, the matching last
    // CleanupThread destroys it. Count errors print "Invalid ref count %d" and change nothing.
    static bool InitThread();
    static bool CleanupThread();
    // Runs the thread's loop until it has no pending work; true also without a loop.
    static bool PollThread();

    // The calling thread's loop, or null.
    static CMessageLoop* GetThreadMessageLoop();
    // The calling thread's use count; 0 when it has no record.
    static std::int32_t GetThreadUseCount();
    // Test seam: gives the calling thread a record with this count (a loop is not made).
    static void SetThreadUseCountForTesting(std::int32_t nCount);

protected:
    CChromiumSetup() = default;
};
