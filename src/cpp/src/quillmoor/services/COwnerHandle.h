#pragma once
// The owner's share of work that a worker thread holds as well (an operation on a queue, a
// request on a warehouse client): whichever of the two lets go last deletes the work. The handle
// lets go of the owner's share exactly once, however its owner leaves it: Reset, an assignment
// over it, or its destruction on any return. Move-only; one thread at a time uses a handle.
//
// The kind of work says how its owner lets go and how its status reads, by two functions beside
// it (found by argument-dependent lookup):
//     void LetGoOwnerShare(T* p);
//     OwnedStatus PollOwnerShare(const T& r);

#include "krcommon/Verify.h"

#include <cstddef>
#include <utility>

enum OwnedStatus
{
    OWNED_STATUS_PENDING = 0,
    OWNED_STATUS_FINISHED = 1,
    OWNED_STATUS_FAILED = 2,
};

template <class T>
class COwnerHandle
{
public:
    COwnerHandle() = default;
    // Takes over the owner's share of p (null makes an empty handle).
    explicit COwnerHandle(T* p) : m_p(p) {}
    COwnerHandle(COwnerHandle&& rOther) noexcept : m_p(std::exchange(rOther.m_p, nullptr)) {}
    COwnerHandle& operator=(COwnerHandle&& rOther) noexcept
    {
        if (this != &rOther)
        {
            Reset();
            m_p = std::exchange(rOther.m_p, nullptr);
        }
        return *this;
    }
    COwnerHandle(const COwnerHandle&) = delete;
    COwnerHandle& operator=(const COwnerHandle&) = delete;
    ~COwnerHandle() { Reset(); }

    // Lets go of the share held, if any; the handle is empty afterwards.
    void Reset()
    {
        // Emptied first, so nothing reached from the letting-go finds the share still held.
        if (T* p = std::exchange(m_p, nullptr))
            LetGoOwnerShare(p);
    }

    // Hands the owner's share on to a caller that lets go of it itself; the handle is empty
    // afterwards.
    T* HandOver() { return std::exchange(m_p, nullptr); }

    // Pending, finished or failed; an empty handle answers failed.
    OwnedStatus Poll() const
    {
        if (KR_IS_NULL(m_p))
            return OWNED_STATUS_FAILED;
        return PollOwnerShare(*m_p);
    }

    // The work, still owned by the handle; null when empty.
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};
