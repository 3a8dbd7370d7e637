/*
 * Implements the flock semaphore. Create hashes the name and finds the lock folder. Wait takes a
 * free slot by opening its file and locking it, and Release closes the descriptors taken last.
 * Held slots sit in m_vecHeld as slot and descriptor pairs, in the order taken, and the destructor
 * releases all of them. A slot held here is skipped rather than locked again, since a second open
 * of it by this process would conflict with its own lock.
 */
#include "quillmoor/platform/FlockSemaphore.h"

#include "krcommon/CSHA256Hasher.h"
#include "krcommon/platform/Disk.h"
#include "krcommon/platform/RetryOnEintr.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/platform/LockFolder.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// The pause between rounds of TryEachSlot while a wait with several slots, or with a positive
// limit, has found every slot busy.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

bool HashName(const CKRString& strName, CKRString& rStrHash)
{
    CSHA256Hasher hasher;
    if (!hasher.StartHashing() || !hasher.ConsumeRawUTF8String(strName) || !hasher.FinishHashing())
        return false;
    rStrHash = hasher.GetHash();
    // A SHA-256 hex digest has 64 characters; any other length counts as a failed hash.
    return rStrHash.size() == 64;
}

} // namespace

std::unique_ptr<CFlockSemaphore> CFlockSemaphore::Create(const CKRString& strName, int nSlots)
{
    krpath pathFolder;
    CKRString strHash;
    // nSlots below 1 gives null, so m_nSlots is at least 1 for every object.
    if (nSlots < 1 || !GetLockFolder(pathFolder) || !HashName(strName, strHash))
        return nullptr;
    return std::unique_ptr<CFlockSemaphore>(new CFlockSemaphore(pathFolder, strHash, nSlots));
}

CFlockSemaphore::CFlockSemaphore(krpath pathFolder, CKRString strHash, int nSlots)
    : m_pathFolder(std::move(pathFolder)), m_strHash(std::move(strHash)), m_nSlots(nSlots)
{
}

CFlockSemaphore::~CFlockSemaphore()
{
    Release(GetHeldCount(), nullptr);
}

int CFlockSemaphore::OpenSlot(int nSlot) const
{
    const krpath pathSlot = m_pathFolder / (m_strHash.ToStdString() + "." + std::to_string(nSlot));
    // O_CREAT makes the slot file on first use and O_NOFOLLOW refuses a link placed at its path;
    // the result is negative on failure.
    return GetDisk().Open(pathSlot.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
}

bool CFlockSemaphore::IsHeld(int nSlot) const
{
    for (const HeldSlot& held : m_vecHeld)
        if (held.nSlot == nSlot)
            return true;
    return false;
}

SemaphoreWaitResult CFlockSemaphore::TryEachSlot()
{
    for (int nSlot = 0; nSlot < m_nSlots; ++nSlot)
    {
        if (IsHeld(nSlot))
            continue;
        const int nFd = OpenSlot(nSlot);
        if (nFd < 0)
            return SEMAPHORE_FAILED;
        // LOCK_NB makes a busy slot fail at once with EWOULDBLOCK instead of blocking, so the
        // remaining slots can be tried.
        if (RetryOnEintr([&] { return ::flock(nFd, LOCK_EX | LOCK_NB); }) == 0)
        {
            m_vecHeld.push_back({nSlot, nFd});
            return SEMAPHORE_TAKEN;
        }
        // errno is saved before Close, which may change it.
        const int nError = errno;
        GetDisk().Close(nFd);
        if (nError != EWOULDBLOCK)
            return SEMAPHORE_FAILED;
    }
    return SEMAPHORE_TIMEOUT;
}

SemaphoreWaitResult CFlockSemaphore::WaitOnOnlySlot()
{
    const int nFd = OpenSlot(0);
    if (nFd < 0)
        return SEMAPHORE_FAILED;
    if (RetryOnEintr([&] { return ::flock(nFd, LOCK_EX); }) != 0)
    {
        GetDisk().Close(nFd);
        return SEMAPHORE_FAILED;
    }
    m_vecHeld.push_back({0, nFd});
    return SEMAPHORE_TAKEN;
}

SemaphoreWaitResult CFlockSemaphore::Wait(int nTimeoutMs)
{
    // Every slot is ours already: no one else can give one back to us.
    if (GetHeldCount() >= m_nSlots)
        return SEMAPHORE_TIMEOUT;
    // Only a single slot can use a blocking flock; with several slots a negative limit polls until
    // one frees, because the deadline test below needs a positive limit.
    if (nTimeoutMs < 0 && m_nSlots == 1)
        return WaitOnOnlySlot();
    IDisk& disk = GetDisk();
    const auto deadline = disk.Now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;)
    {
        const SemaphoreWaitResult eResult = TryEachSlot();
        if (eResult != SEMAPHORE_TIMEOUT || nTimeoutMs == 0)
            return eResult;
        if (nTimeoutMs > 0 && disk.Now() >= deadline)
            return SEMAPHORE_TIMEOUT;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

bool CFlockSemaphore::Release(int nCount, int* pnPreviousCount)
{
    if (pnPreviousCount != nullptr)
        *pnPreviousCount = GetHeldCount();
    if (nCount < 0 || nCount > GetHeldCount())
        return false;
    for (int i = 0; i < nCount; ++i)
    {
        // Closing the only descriptor of the open file drops its flock.
        GetDisk().Close(m_vecHeld.back().nFd);
        m_vecHeld.pop_back();
    }
    return true;
}

bool ReleaseSemaphore(const SemaphoreHandle& hSemaphore, int nCount, int* pnPreviousCount)
{
    return hSemaphore != nullptr && hSemaphore->Release(nCount, pnPreviousCount);
}

bool CloseHandle(SemaphoreHandle& hSemaphore)
{
    if (hSemaphore == nullptr)
        return false;
    hSemaphore.reset();
    return true;
}
