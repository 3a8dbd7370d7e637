/*
 * Linux back end of the pools, in three parts. Reserve, commit, free and release map onto mmap
 * without access, mprotect, madvise and munmap. The variable heap is malloc with an optional byte
 * cap, plus atomic counters of blocks and usable bytes that the reports read. QueryAddressSpace
 * reads /proc/self/maps and sorts each mapping's size into image, mapped-file or private totals,
 * counting committed and reserved separately.
 */
#include "krcommon/CMemPool_Posix.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <malloc.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/mman.h>

void* kr_VirtualReserve(std::size_t uBytes)
{
    // No swap is set aside for pages that are never committed.
    void* pAddress = ::mmap(nullptr, uBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap signals failure with MAP_FAILED rather than null, so it is turned into null here.
    return pAddress == MAP_FAILED ? nullptr : pAddress;
}

bool kr_VirtualRelease(void* pAddress, std::size_t uBytes)
{
    return ::munmap(pAddress, uBytes) == 0;
}

bool kr_VirtualCommit(void* pAddress, std::size_t uBytes)
{
    // Committing only opens access to the already reserved range; the kernel supplies physical
    // pages when they are first touched.
    return ::mprotect(pAddress, uBytes, PROT_READ | PROT_WRITE) == 0;
}

bool kr_VirtualFree(void* pAddress, std::size_t uBytes)
{
    // The page keeps its access rights: taking them away would split the reservation into one
    // kernel mapping per page and run into the process's limit on mappings.
    return ::madvise(pAddress, uBytes, MADV_DONTNEED) == 0;
}

KRVarHeap* kr_HeapCreate(std::size_t uMaximum)
{
    // nothrow makes a failed allocation return null to the caller instead of throwing.
    KRVarHeap* hHeap = new (std::nothrow) KRVarHeap;
    if (hHeap != nullptr)
        hHeap->m_uMaximum = uMaximum;
    return hHeap;
}

void kr_HeapDestroy(KRVarHeap* hHeap)
{
    delete hHeap;
}

void* kr_HeapAlloc(KRVarHeap* hHeap, std::size_t uBytes)
{
    if (hHeap->m_uMaximum != 0)
    {
        // Claim the bytes first, so that threads allocating at once cannot pass the maximum.
        std::uint64_t uOld = hHeap->m_uBytes.load(std::memory_order_relaxed);
        do
        {
            // Written so that nothing can overflow: uOld + uBytes > max is tested as uOld > max -
            // uBytes once uBytes <= max is known. With max 1000, 900 held and 200 asked, 900 > 800
            // and the call fails. A failed compare_exchange_weak reloads uOld, so the test runs
            // again against the current count.
            if (uBytes > hHeap->m_uMaximum || uOld > hHeap->m_uMaximum - uBytes)
                return nullptr;
        } while (!hHeap->m_uBytes.compare_exchange_weak(uOld, uOld + uBytes, std::memory_order_relaxed));
    }
    else
    {
        // An unlimited heap counts its bytes without any check.
        hHeap->m_uBytes.fetch_add(uBytes, std::memory_order_relaxed);
    }

    void* pvBlock = std::malloc(uBytes);
    if (pvBlock == nullptr)
    {
        // Gives back the bytes claimed above, since no block was handed out.
        hHeap->m_uBytes.fetch_sub(uBytes, std::memory_order_relaxed);
        return nullptr;
    }
    // The block is counted at its usable size, which is what its free gives back.
    hHeap->m_uBytes.fetch_add(::malloc_usable_size(pvBlock) - uBytes, std::memory_order_relaxed);
    // m_uBlocks is the heap's own count; the caller keeps its separate count, which kr_HeapFree
    // also lowers.
    hHeap->m_uBlocks.fetch_add(1, std::memory_order_relaxed);
    return pvBlock;
}

// The int argument is not read.
bool kr_HeapFree(KRVarHeap* hHeap, int, void* pvBlock, std::atomic<std::uint64_t>& rBlockCount)
{
    // A null heap or block is refused and nothing is counted.
    if (hHeap == nullptr || pvBlock == nullptr)
        return false;
    // Takes off the usable size, the same amount kr_HeapAlloc counted in the end, so the byte
    // counter returns to its earlier value.
    hHeap->m_uBytes.fetch_sub(::malloc_usable_size(pvBlock), std::memory_order_relaxed);
    hHeap->m_uBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(pvBlock);
    rBlockCount.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

namespace {

// One line of the maps file: its byte length, whether any access is allowed, and the rest of the
// line after the inode field, which is empty for anonymous memory or a bracketed name such as
// [heap].
struct Mapping
{
    std::uint64_t m_uSize = 0;
    bool m_bAccess = false;
    std::string m_strPath;
};

// Every mapping adds to the reserved figure and only accessible ones add to committed, so a
// PROT_NONE reservation from kr_VirtualReserve counts as reserved only.
void AddMapping(std::uint64_t& rCommitted, std::uint64_t& rReserved, const Mapping& mapping)
{
    rReserved += mapping.m_uSize;
    if (mapping.m_bAccess)
        rCommitted += mapping.m_uSize;
}

} // namespace

// Two passes are needed because a file counts as an image only if some mapping of it may execute,
// and its other mappings can be listed before that one. Sums are added to rUsage without clearing
// it first. They are added only in the second pass, so a line that fails to parse returns false
// with rUsage unchanged.
bool QueryAddressSpace(AddressSpaceUsage& rUsage)
{
    std::ifstream maps("/proc/self/maps");
    if (!maps)
        return false;

    std::vector<Mapping> vecMappings;
    std::set<std::string> setImages;
    std::string strLine;
    while (std::getline(maps, strLine))
    {
        std::istringstream fields(strLine);
        std::string strRange, strPerms, strOffset, strDevice, strInode;
        fields >> strRange >> strPerms >> strOffset >> strDevice >> strInode;
        const std::size_t uDash = strRange.find('-');
        if (uDash == std::string::npos || strPerms.size() < 3)
            return false;
        Mapping mapping;
        // strtoull in base 16 stops at the dash, and the second number is read after it;
        // "1000-3000" gives a size of 0x2000, which is 8192 bytes.
        const std::uint64_t uStart = std::strtoull(strRange.c_str(), nullptr, 16);
        const std::uint64_t uEnd = std::strtoull(strRange.c_str() + uDash + 1, nullptr, 16);
        mapping.m_uSize = uEnd - uStart;
        // The first three permission characters are r, w and x; any one that is not '-' makes the
        // mapping accessible.
        mapping.m_bAccess = strPerms[0] != '-' || strPerms[1] != '-' || strPerms[2] != '-';
        // std::ws skips the padding before the path, and getline keeps a path that contains spaces
        // in one piece.
        std::getline(fields >> std::ws, mapping.m_strPath);
        if (!mapping.m_strPath.empty() && mapping.m_strPath[0] == '/' && strPerms[2] == 'x')
            setImages.insert(mapping.m_strPath);
        vecMappings.push_back(std::move(mapping));
    }

    for (const Mapping& mapping : vecMappings)
    {
        // Anonymous mappings and bracketed pseudo names such as [stack] fall under private memory.
        if (mapping.m_strPath.empty() || mapping.m_strPath[0] != '/')
            AddMapping(rUsage.m_uPrivateCommitted, rUsage.m_uPrivateReserved, mapping);
        else if (setImages.count(mapping.m_strPath) != 0)
            AddMapping(rUsage.m_uImageCommitted, rUsage.m_uImageReserved, mapping);
        else
            AddMapping(rUsage.m_uMappedCommitted, rUsage.m_uMappedReserved, mapping);
    }
    return true;
}
