#pragma once
// Intrusive reference count for objects shared by plain pointers (pocket, pocket descriptor,
// extension). The object deletes itself when the last reference is given back.

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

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
        if (m_nRefCount < 0)
        {
            KR_LOG(KRCOMMON, LVL_ERROR, "Attempt to AddRef() deleted CRefObject at 0x%016" PRIxPTR,
                   reinterpret_cast<std::uintptr_t>(this));
            return -1;
        }
        return ++m_nRefCount;
    }

    // Gives back a reference and returns the new count; at 0 the object is destroyed. While the
    // destructor runs the count is far below 0, so a reference taken or given back from inside
    // the destruction is reported and can never start a second one.
    int Release()
    {
        const int nCount = --m_nRefCount;
        if (nCount > 0)
            return nCount;
        if (nCount == 0)
        {
            m_nRefCount = ms_nDestroyingCount;
            delete this;
            return 0;
        }
        KR_LOG(KRCOMMON, LVL_ERROR, "Attempt to Release() deleted CRefObject at 0x%016" PRIxPTR,
               reinterpret_cast<std::uintptr_t>(this));
        return nCount;
    }

private:
    static constexpr int ms_nDestroyingCount = -1000;

    int m_nRefCount = 0;
};
