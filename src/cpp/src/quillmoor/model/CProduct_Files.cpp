/*
 * Builds products from a product file path, or from a product name resolved through a content
 * locator, and manages the two locks tied to that file. CreateFromFile splits the path into folder
 * and file name and then calls InitializeMutex, so each product it returns has its named semaphore
 * unless embedded mode is set. That semaphore is named by a hash of the lowercased path. The write
 * lock is separate: LockProductFile keeps a lock object only when the attempt succeeds, and
 * UnlockProductFile releases it by destroying that object.
 */
#include "quillmoor/model/CProduct.h"

#include "krcommon/AsciiLowerCase.h"
#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CNamedMutex.h"
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "quillmoor/services/CReaderWriterLock.h"

std::shared_ptr<CProduct> CProduct::CreateFromFile(const CKRString& strPath)
{
    // A path that exists but is not a regular file, such as a folder, is refused. A path that does
    // not exist yet is accepted, so a product can be created before its file is written.
    const krpath path(strPath.View());
    if (fs_exists(path) && !fs_is_regular_file(path))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid filename '%s'", strPath.c_str());
        return nullptr;
    }
    std::shared_ptr<CProduct> spProduct = Create();
    if (KR_IS_NULL(spProduct))
        return nullptr;
    // For example, "D:/Content/Foo/product.xml" is stored as the file name "product.xml" and the
    // directory "D:/Content/Foo".
    spProduct->m_strFilename = fs_path_text(path.filename());
    spProduct->m_strDirectory = fs_path_text(path.parent_path());
    // If the semaphore cannot be set up, the whole creation fails rather than returning a product
    // without one.
    if (KR_CALL_FAILED(spProduct->InitializeMutex()))
        return nullptr;
    return spProduct;
}

std::shared_ptr<CProduct> CProduct::CreateFromContentDir(const CContentLocator& rObjContentLocator,
                                                         const CKRString& rStrProductName)
{
    CKRString strFilename;
    // The folder comes from the locator's GetOrCreateProductDirectory, whereas
    // GetSystemProductDirectory below uses GetExistingProductDirectory.
    if (KR_CALL_FAILED(GetProductFile(rObjContentLocator, rStrProductName, strFilename)))
        return nullptr;
    std::shared_ptr<CProduct> spProduct = CreateFromFile(strFilename);
    if (KR_CREATION_FAILED(spProduct))
        return nullptr;
    return spProduct;
}

std::shared_ptr<CProduct> CProduct::CreateFromSystemContentDir(const CKRString& rStrProductName)
{
    std::shared_ptr<CProduct> spProduct =
        CreateFromContentDir(CQuillmoorToolkit::GetSystemContentLocator(), rStrProductName);
    if (KR_CREATION_FAILED(spProduct))
        return nullptr;
    return spProduct;
}

bool CProduct::GetProductFile(const CContentLocator& rObjContentLocator, const CKRString& rStrProductName,
                              CKRString& rStrFilename)
{
    CKRString strProductDir;
    if (KR_CALL_FAILED(rObjContentLocator.GetOrCreateProductDirectory(rStrProductName, strProductDir)))
        return false;
    // The product file is always PRODUCT_FILENAME directly inside the product folder.
    const krpath pathFile = krpath(strProductDir.View()) / PRODUCT_FILENAME;
    rStrFilename = fs_path_text(pathFile);
    return true;
}

bool CProduct::GetSystemProductFile(const CKRString& rStrProductName, CKRString& rStrFilename)
{
    return GetProductFile(CQuillmoorToolkit::GetSystemContentLocator(), rStrProductName, rStrFilename);
}

bool CProduct::GetSystemProductDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory)
{
    const CContentLocator objContentLocator = CQuillmoorToolkit::GetSystemContentLocator();
    if (KR_CALL_FAILED(objContentLocator.GetExistingProductDirectory(rStrProductName, rStrDirectory)))
        return false;
    return true;
}

bool CProduct::UnSetSystemProductDirectory(const CKRString& rStrProductName)
{
    const CContentLocator objContentLocator = CQuillmoorToolkit::GetSystemContentLocator();
    if (KR_CALL_FAILED(objContentLocator.RemoveOldDirLinks(rStrProductName)))
        return false;
    return true;
}

bool CProduct::InitializeMutex()
{
    // In embedded mode m_pProductMutex stays null, so GetProductMutex returns null.
    if (ms_bEmbeddedMode)
        return true;
    // Differently cased paths of one product file share the semaphore.
    const CKRString strDirectory = AsciiLowerCased(m_strDirectory);
    const CKRString strFilename = AsciiLowerCased(m_strFilename);
    // The directory and then the file name are fed to one hash. The semaphore is named by that
    // hash, not by the path itself.
    CSHA256Hasher hasher;
    if (KR_CALL_FAILED(hasher.StartHashing()) || KR_CALL_FAILED(hasher.ConsumeRawUTF8String(strDirectory)) ||
        KR_CALL_FAILED(hasher.ConsumeRawUTF8String(strFilename)) || KR_CALL_FAILED(hasher.FinishHashing()))
        return false;
    const CKRString strHash = hasher.GetHash();
    // An empty hash counts as a failure, and no semaphore is created.
    if (KR_IS_FALSE(!strHash.empty()))
        return false;
    // Any semaphore object made by an earlier call is replaced here.
    m_pProductMutex = std::make_unique<CNamedMutex>(strHash);
    if (KR_CREATION_FAILED(m_pProductMutex))
        return false;
    return true;
}

LockAttemptResult CProduct::LockProductFile()
{
    const CKRString strFilename = GetFullProductFilename();
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Trying to acquire lock on %s. Read lock: %d", strFilename.c_str(), 0);
    // Each attempt makes a new lock object for the full file name. It is moved into m_pvFileLock
    // only on LOCK_ATTEMPT_LOCKED; otherwise it is destroyed on return, and any lock already held
    // stays in place.
    auto pMutex = std::make_unique<CReaderWriterLock>(strFilename);
    if (KR_CREATION_FAILED(pMutex))
        return LOCK_ATTEMPT_ERROR;
    // The result is passed back unchanged, so the caller can tell a busy file from an error.
    const LockAttemptResult eResult = pMutex->AcquireWriteLock();
    if (eResult == LOCK_ATTEMPT_LOCKED)
    {
        m_pvFileLock = std::move(pMutex);
        KR_LOG(QUILLMOOR, LVL_INFO, "Acquired write lock on %s", strFilename.c_str());
    }
    return eResult;
}

bool CProduct::UnlockProductFile()
{
    // Returns false when no lock is held.
    if (KR_IS_NULL(m_pvFileLock))
        return false;
    const CKRString strFilename = GetFullProductFilename();
    KR_LOG(QUILLMOOR, LVL_DEBUG, "Trying to release lock on %s", strFilename.c_str());
    if (m_pvFileLock->HasReadLock())
        KR_LOG(QUILLMOOR, LVL_INFO, "Releasing read lock on %s", strFilename.c_str());
    else if (m_pvFileLock->HasWriteLock())
        KR_LOG(QUILLMOOR, LVL_INFO, "Releasing write lock on %s", strFilename.c_str());
    // Destroying the lock object is what releases the lock.
    m_pvFileLock.reset();
    return true;
}

bool CProduct::HasWriteLock() const
{
    // A held lock object that does not report a write lock gives false.
    return m_pvFileLock && m_pvFileLock->HasWriteLock();
}
