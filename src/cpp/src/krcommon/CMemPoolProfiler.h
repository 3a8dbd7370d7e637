#pragma once
// A diagnostic layer over a pool that tags every block it hands out and keeps the live blocks in
// a list from oldest to newest, for visitors to report.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CMemPool;

// The header in front of each block the profiler hands out; the caller's data follows it.
// Packed to 4 bytes, the alignment of region slots.
#pragma pack(push, 4)
struct MemBlock
{
    static constexpr std::uint32_t MAX_TYPE = 15;
    static constexpr std::uint32_t MAX_SIZE = (std::uint32_t(1) << 28) - 1;

    // The size in the low 28 bits, the type in the high 4.
    std::uint32_t m_uSizeAndType = 0;
    MemBlock* m_pPrev = nullptr; // the next older block
    MemBlock* m_pNext = nullptr; // the next newer block
    const void* m_pTag = nullptr;

    bool SetSizeAndType(std::uint32_t uiSize, std::uint32_t uiType);
    std::uint32_t GetSize() const { return m_uSizeAndType & MAX_SIZE; }
    std::uint32_t GetType() const { return m_uSizeAndType >> 28; }
};
#pragma pack(pop)

// Reports the profiler's live blocks: Begin, one VisitBlock per block from oldest to newest, End.
class CMemPoolVisitor
{
public:
    virtual ~CMemPoolVisitor() = default;
    virtual void Begin() = 0;
    virtual void VisitBlock(const MemBlock& block) = 0;
    virtual void End() = 0;
};

class CMemPoolProfiler
{
public:
    // Becomes the pool's profiler when the pool has none.
    explicit CMemPoolProfiler(CMemPool* pPool);
    ~CMemPoolProfiler();
    CMemPoolProfiler(const CMemPoolProfiler&) = delete;
    CMemPoolProfiler& operator=(const CMemPoolProfiler&) = delete;

    // A block of size bytes after a header holding the size, the type (up to MemBlock::MAX_TYPE)
    // and the tag; null on failure.
    void* Alloc(std::uint32_t sizeOfAlloc, std::uint32_t uiType, const void* pTag);
    // Null is accepted.
    bool Free(void* pvData);
    void OutputStats();

    void AddVisitor(std::unique_ptr<CMemPoolVisitor> spVisitor);
    std::uint32_t GetTotalSize();

private:
    std::recursive_mutex m_mutex;
    CMemPool* m_pPool;
    std::uint32_t m_uTotalSize = 0;
    MemBlock* m_pOldest = nullptr;
    MemBlock* m_pNewest = nullptr;
    std::vector<std::unique_ptr<CMemPoolVisitor>> m_vecVisitors;
};
