#pragma once
// Intrusive reference count for objects shared by plain pointers (pocket, pocket descriptor,
// extension). The object deletes itself when the last reference is given back.

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

#include <atomic>
#include <cinttypes>
#include <cstdint>

class CRefObject
{
public:
    CRefObject() = default;
    virtual ~CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    // Adds a reference and returns the new count; -1 (and a report) on an object being destroyed.
    int AddRef()
    {
        int nCount = m_nRefCount.load(std::memory_order_relaxed);
        do
        {
            if (nCount < 0)
            {
                KR_LOG(KRCOMMON, LVL_ERROR, "Attempt to AddRef() deleted CRefObject at 0x%016" PRIxPTR,
                       reinterpret_cast<std::uintptr_t>(this));
                return -1;
            }
        } while (!m_nRefCount.compare_exchange_weak(nCount, nCount + 1, std::memory_order_relaxed));
        return nCount + 1;
    }
    // Gives back a reference and returns the new count; at 0 the object is destroyed. While the
    // destructor runs the count is far below 0, so a reference taken or given back from inside
    // the destruction is reported and can never start a second one.
    int Release()
    {
        // The last release sees every write made by the holders before theirs.
        const int nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (nCount > 0)
            return nCount;
        if (nCount == 0)
        {
            m_nRefCount.store(ms_nDestroyingCount, std::memory_order_relaxed);
            delete this;
            return 0;
        }
        KR_LOG(KRCOMMON, LVL_ERROR, "Attempt to Release() deleted CRefObject at 0x%016" PRIxPTR,
               reinterpret_cast<std::uintptr_t>(this));
        return nCount;
    }

private:
    static constexpr int ms_nDestroyingCount = -1000;

    // Taken and given back on any thread.
    std::atomic<int> m_nRefCount{0};
};
