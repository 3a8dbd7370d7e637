// The product held against other librarian processes, and its file loaded under the product
// file's write lock.

#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "krcommon/AddressForLog.h"

#include "krcommon/platform/Disk.h"
#include "krcommon/platform/RetryOnEintr.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/model/CProduct.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Anything longer is no process id.
constexpr std::size_t MAX_LOCK_FILE_SIZE = 32;


// True when the entry at the path is there and is no regular file (nor a link to one).
bool IsSpecialEntry(const std::filesystem::path& rPath)
{
    struct stat status {};
    return ::lstat(rPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// The process id as decimal text and nothing else; failures go unnoticed, as a missing or
// stale file only makes a blocked librarian report an unknown or wrong holder. False only when
// something other than a regular file lies at the path: opened without waiting, so a FIFO there
// is refused instead of blocking the librarian until a reader comes.
bool WriteLockFile(const std::filesystem::path& rPathLockFile, int nProcessId)
{
    IDisk& rDisk = GetDisk();
    const int nFd =
        rDisk.Open(rPathLockFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (nFd < 0)
        return !IsSpecialEntry(rPathLockFile);
    struct stat status {};
    if (::fstat(nFd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        (void)rDisk.Close(nFd);
        return false;
    }
    const std::string strText = std::to_string(nProcessId);
    (void)rDisk.WriteAt(nFd, strText.data(), strText.size(), 0);
    (void)rDisk.Close(nFd);
    return true;
}

// The holder's process id; -1 when the file holds anything but one whole decimal integer.
int ReadLockFile(const std::filesystem::path& rPathLockFile)
{
    const int nFd = OpenRegularFileToRead(rPathLockFile.c_str());
    if (nFd < 0)
        return -1;
    char szText[MAX_LOCK_FILE_SIZE + 1];
    std::size_t uiSize = 0;
    while (uiSize < sizeof(szText))
    {
        const ssize_t nRead = RetryOnEintr([&] { return ::read(nFd, szText + uiSize, sizeof(szText) - uiSize); });
        if (nRead <= 0)
            break;
        uiSize += static_cast<std::size_t>(nRead);
    }
    ::close(nFd);
    int nProcessId = -1;
    const char* const pEnd = szText + uiSize;
    const std::from_chars_result result = std::from_chars(szText, pEnd, nProcessId);
    if (uiSize == 0 || uiSize > MAX_LOCK_FILE_SIZE || result.ec != std::errc() || result.ptr != pEnd)
        return -1;
    return nProcessId;
}

} // namespace

bool CLibrarianProduct::AcquireProductLock()
{
    if (KR_IS_NULL(m_pContentLocator) || KR_IS_FALSE(!m_objProductMutex.IsLocked()))
        return false;
    const LockAttemptResult eResult = m_objProductMutex.TryLock();
    switch (eResult)
    {
    case LOCK_ATTEMPT_LOCKED:
    {
        const int nProcessId = static_cast<int>(::getpid());
        KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Locked mutex for product '%s' in process %d.", AddressForLog(this),
               m_strProduct.c_str(), nProcessId);
        if (!WriteLockFile(m_pathLockFile, nProcessId))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Product lock file '%s' is not a regular file.", m_pathLockFile.c_str());
            // Given back at once, so the entry that is not ours is left where it is.
            KR_CALL_FAILED(m_objProductMutex.Unlock());
            return false;
        }
        return true;
    }
    case LOCK_ATTEMPT_BUSY:
        // The holder's file is only read: it stays as the holder wrote it.
        m_eLoadResult = PRODUCT_LOAD_RESULT_BLOCKED_BY_ANOTHER_LIBRARIAN;
        if (fs_exists(m_pathLockFile))
            m_nOtherLibrarianPID = ReadLockFile(m_pathLockFile);
        return true;
    case LOCK_ATTEMPT_ERROR:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to lock product mutex to load product %s", m_strProduct.c_str());
        return false;
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected lock result %d for locking mutex for product %s", static_cast<int>(eResult),
           m_strProduct.c_str());
    return false;
}

bool CLibrarianProduct::ReleaseProductLock()
{
    if (!m_objProductMutex.IsLocked())
        return true;
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Unlocking mutex for product '%s' in process %d.", AddressForLog(this),
           m_strProduct.c_str(), static_cast<int>(::getpid()));
    KR_CALL_FAILED(m_objProductMutex.Unlock());
    if (fs_exists(m_pathLockFile))
        KR_CALL_FAILED(fs_remove(m_pathLockFile));
    return true;
}

bool CLibrarianProduct::LoadProductFile(unsigned uiFlags)
{
    if (KR_IS_NULL(m_pContentLocator) || KR_IS_FALSE(m_objProductMutex.IsLocked()) || KR_IS_FALSE(m_spProduct == 0))
        return false;
    std::shared_ptr<CProduct> spProduct = CProduct::CreateFromContentDir(*m_pContentLocator, m_strProduct);
    if (KR_CREATION_FAILED(spProduct))
        return false;
    const LockAttemptResult eResult = spProduct->LockAndLoadProduct(uiFlags);
    if (eResult == LOCK_ATTEMPT_ERROR)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to load product file '%s'", spProduct->GetFullProductFilename().c_str());
        return false;
    }
    if (eResult == LOCK_ATTEMPT_BUSY)
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Couldn't acquire legacy lock on '%s'", spProduct->GetFullProductFilename().c_str());
        m_eLoadResult = PRODUCT_LOAD_RESULT_BLOCKED_BY_LEGACY_LOCK;
        return true;
    }
    // The product is known by the name it was asked for, whatever its file says.
    if (spProduct->GetName() != m_strProduct && KR_CALL_FAILED(spProduct->SetName(m_strProduct)))
        return false;
    m_spProduct = spProduct;
    m_eLoadResult = PRODUCT_LOAD_RESULT_LOADED;
    return true;
}
