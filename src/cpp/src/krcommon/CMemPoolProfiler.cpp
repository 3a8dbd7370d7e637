/*
 * A profiling layer over a CMemPool that puts a MemBlock header in front of every block it hands
 * out and chains the live blocks into a doubly linked list from oldest to newest. Alloc takes
 * header plus data from the pool, fills the header and appends it at the newest end, then returns
 * the byte after the header. Free steps back over the header, unlinks it, zeroes header and data
 * and hands the block back to the pool. OutputStats walks the list for the visitors. One recursive
 * mutex guards the list, the running total and the visitors.
 */
#include "krcommon/CMemPoolProfiler.h"

#include "krcommon/CMemPool.h"
#include "krcommon/Verify.h"

#include <cstring>

bool MemBlock::SetSizeAndType(std::uint32_t uiSize, std::uint32_t uiType)
{
    if (KR_IS_FALSE(uiType <= MAX_TYPE))
        return false;
    // A larger size would spill into the type bits.
    if (KR_IS_FALSE(uiSize <= MAX_SIZE))
        return false;
    // The size takes the low 28 bits and the type is shifted into the top 4; for example size 100
    // and type 3 give 0x30000064.
    m_uSizeAndType = uiSize | (uiType << 28);
    return true;
}

CMemPoolProfiler::CMemPoolProfiler(CMemPool* pPool) : m_pPool(pPool)
{
    if (m_pPool == nullptr)
        return;
    CMemPoolProfiler* pNone = nullptr;
    // Installs this profiler only while the pool's slot is null; a second profiler on the same
    // pool stays unregistered, but it still allocates through the pool.
    m_pPool->m_pProfiler.compare_exchange_strong(pNone, this);
}

CMemPoolProfiler::~CMemPoolProfiler()
{
    m_vecVisitors.clear();
    if (m_pPool == nullptr)
        return;
    CMemPoolProfiler* pThis = this;
    // Clears the pool's slot only if it still holds this profiler, so a profiler that never got
    // registered leaves the registered one in place.
    m_pPool->m_pProfiler.compare_exchange_strong(pThis, nullptr);
}

void* CMemPoolProfiler::Alloc(std::uint32_t sizeOfAlloc, std::uint32_t uiType, const void* pTag)
{
    if (KR_IS_NULL(m_pPool))
        return nullptr;
    // Widened to size_t before the header is added, so a size near 2^32 cannot wrap to a small
    // request.
    void* pvBlock = m_pPool->Alloc(std::size_t(sizeOfAlloc) + sizeof(MemBlock));
    if (pvBlock == nullptr)
        return nullptr;

    // The lock is never held while the pool is called: the pool's report calls in here under the
    // pool's lock.
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        MemBlock* pBlock = new (pvBlock) MemBlock;
        if (!KR_CALL_FAILED(pBlock->SetSizeAndType(sizeOfAlloc, uiType)))
        {
            m_uTotalSize += sizeOfAlloc;
            pBlock->m_pPrev = m_pNewest;
            pBlock->m_pNext = nullptr;
            pBlock->m_pTag = pTag;
            if (m_pNewest != nullptr)
                m_pNewest->m_pNext = pBlock;
            else
                m_pOldest = pBlock;
            m_pNewest = pBlock;
            // The caller's data starts right after the header; Free recovers the header by
            // stepping back one MemBlock.
            return pBlock + 1;
        }
    }
    m_pPool->Free(pvBlock);
    return nullptr;
}

bool CMemPoolProfiler::Free(void* pvData)
{
    if (pvData == nullptr)
        return true;
    if (KR_IS_NULL(m_pPool))
        return false;

    // pvData must be a pointer that this profiler's Alloc returned, or the header read here is not
    // one.
    MemBlock* pBlock = static_cast<MemBlock*>(pvData) - 1;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const std::uint32_t uSize = pBlock->GetSize();
        m_uTotalSize -= uSize;
        // Unlinking fixes the neighbours' links, or the list ends when the block is the oldest or
        // newest; a lone block clears both ends.
        if (pBlock == m_pOldest)
            m_pOldest = pBlock->m_pNext;
        else if (!KR_IS_NULL(pBlock->m_pPrev))
            pBlock->m_pPrev->m_pNext = pBlock->m_pNext;
        if (pBlock == m_pNewest)
            m_pNewest = pBlock->m_pPrev;
        else if (!KR_IS_NULL(pBlock->m_pNext))
            pBlock->m_pNext->m_pPrev = pBlock->m_pPrev;
        // Header and data are zeroed so that the freed memory no longer holds list links or the
        // tag.
        std::memset(static_cast<void*>(pBlock), 0, sizeof(MemBlock) + uSize);
    }
    if (KR_CALL_FAILED(m_pPool->Free(pBlock)))
        return false;
    return true;
}

void CMemPoolProfiler::OutputStats()
{
    if (KR_IS_NULL(m_pPool))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& spVisitor : m_vecVisitors)
        spVisitor->Begin();
    // Every visitor sees a block before the walk moves on, and all of it runs under the lock so
    // the list cannot change midway.
    for (const MemBlock* pBlock = m_pOldest; pBlock != nullptr; pBlock = pBlock->m_pNext)
    {
        for (const auto& spVisitor : m_vecVisitors)
            spVisitor->VisitBlock(*pBlock);
    }
    for (const auto& spVisitor : m_vecVisitors)
        spVisitor->End();
}

void CMemPoolProfiler::AddVisitor(std::unique_ptr<CMemPoolVisitor> spVisitor)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_vecVisitors.push_back(std::move(spVisitor));
}

// The sum of the sizes requested for live blocks, without their headers.
std::uint32_t CMemPoolProfiler::GetTotalSize()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_uTotalSize;
}
