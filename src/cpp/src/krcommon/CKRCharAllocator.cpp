#include "krcommon/CKRCharAllocator.h"

#include "krcommon/CMemPool.h"
#include "krcommon/Verify.h"

namespace {

// The string pool: made by the first string that needs storage, during static construction and
// so before any second thread, and never destroyed, since strings are destroyed during static
// destruction after everything else.
CMemPool* KRStringPool()
{
    static CMemPool* const s_pPool = new (std::nothrow) CMemPool("CKRString");
    return s_pPool;
}

} // namespace

void* KRCharHeapAlloc(std::size_t nSize)
{
    CMemPool* pPool = KRStringPool();
    if (KR_IS_NULL(pPool))
        return nullptr;
    return pPool->Alloc(nSize);
}

void KRCharHeapFree(void* pBlock)
{
    CMemPool* pPool = KRStringPool();
    if (KR_IS_NULL(pPool))
        return;
    pPool->Free(pBlock);
}
