/*
 * A standard allocator whose allocate throws std::bad_alloc when the pool gives no block and whose
 * deallocate ignores the size. All instances compare equal, so storage from one may be freed by
 * any other.
 */
#pragma once
// Storage of CKRString: blocks come from the process-wide string pool.

#include <cstddef>
#include <new>

void* KRCharHeapAlloc(std::size_t nSize);
void KRCharHeapFree(void* pBlock);

template <class T>
struct CKRCharAllocator
{
    using value_type = T;

    CKRCharAllocator() noexcept = default;
    template <class U>
    CKRCharAllocator(const CKRCharAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        void* pBlock = KRCharHeapAlloc(n * sizeof(T));
        if (pBlock == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(pBlock);
    }

    void deallocate(T* p, std::size_t) noexcept { KRCharHeapFree(p); }

    template <class U>
    bool operator==(const CKRCharAllocator<U>&) const noexcept
    {
        return true;
    }
};
