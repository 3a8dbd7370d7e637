#include "krcommon/CKRCharAllocator.h"

#include <cstdlib>

// Until the memory pools exist the string storage comes from the C heap.
void* KRCharHeapAlloc(std::size_t nSize)
{
    return std::malloc(nSize == 0 ? 1 : nSize);
}

void KRCharHeapFree(void* pBlock)
{
    std::free(pBlock);
}
