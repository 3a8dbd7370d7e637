#pragma once
// A counted semaphore shared between processes: slot k of the semaphore S with N slots is the
// file "<SHA-256 hex of S>.<k>" in the lock folder, and a slot is held by an exclusive flock
// on its own open file. The kernel drops the flock when its holder dies, so a crashed process
// never keeps a slot, and two objects in one process exclude each other as two processes do.

#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"

#include <memory>
#include <vector>

// Results of a wait, with the numbers the lock classes have always reported.
enum SemaphoreWaitResult : int
{
    SEMAPHORE_TAKEN = 0,
    SEMAPHORE_TIMEOUT = 258,
    SEMAPHORE_FAILED = -1,
};

class CFlockSemaphore
{
public:
    // Opens the semaphore of that name; null when the lock folder cannot be used.
    static std::unique_ptr<CFlockSemaphore> Create(const CKRString& strName, int nSlots);
    // Gives back every slot still held.
    ~CFlockSemaphore();
    CFlockSemaphore(const CFlockSemaphore&) = delete;
    CFlockSemaphore& operator=(const CFlockSemaphore&) = delete;

    // Takes one slot this object does not hold yet. nTimeoutMs 0 tries once, a positive limit
    // polls every 10 ms until it passes, a negative one waits without limit.
    SemaphoreWaitResult Wait(int nTimeoutMs);
    // Gives back the nCount slots taken last; false (nothing given back) when fewer are held.
    // *pnPreviousCount, when asked for, receives the number held before.
    bool Release(int nCount, int* pnPreviousCount);
    int GetHeldCount() const { return static_cast<int>(m_vecHeld.size()); }

private:
    CFlockSemaphore(krpath pathFolder, CKRString strHash, int nSlots);

    struct HeldSlot
    {
        int nSlot;
        int nFd;
    };
    // Tries every slot not held here once.
    SemaphoreWaitResult TryEachSlot();
    SemaphoreWaitResult WaitOnOnlySlot();
    int OpenSlot(int nSlot) const;
    bool IsHeld(int nSlot) const;

    krpath m_pathFolder;
    CKRString m_strHash;
    int m_nSlots;
    std::vector<HeldSlot> m_vecHeld;
};

using SemaphoreHandle = std::unique_ptr<CFlockSemaphore>;

// Named after the calls they stand in for, so checks read as they always have.
bool ReleaseSemaphore(const SemaphoreHandle& hSemaphore, int nCount, int* pnPreviousCount);
bool CloseHandle(SemaphoreHandle& hSemaphore);
