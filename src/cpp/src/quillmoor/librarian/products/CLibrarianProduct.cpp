#include "quillmoor/librarian/products/CLibrarianProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/ContentPaths.h"

#include <new>
#include <utility>

namespace {

// The mutex is named after the lock file, so every librarian that opens the same product
// folder meets the same lock.
CKRString ProductMutexName(const std::filesystem::path& rPathLockFile)
{
    return CKRString(SZ_LIBRARIAN_PRODUCT_MUTEX_PREFIX) + fs_path_text(rPathLockFile);
}

// The product's entry in each content folder is a real folder or is not there, so the lock file,
// product.xml and the layers are never reached through a link. A name that names no folder is
// the locator's to refuse.
bool AreProductFoldersUsable(const CContentLocator& rContentLocator, const CKRString& rStrProduct)
{
    if (!IsValidPathName(rStrProduct.View()))
        return true;
    for (const CKRString& rStrContentDir : rContentLocator.GetContentDirectories())
    {
        if (!IsUsableManagedFolder(krpath(rStrContentDir.View()) / krpath(rStrProduct.View())))
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<CLibrarianProduct> CLibrarianProduct::Load(const CContentLocator* pContentLocator,
                                                           const CKRString& rStrProduct, unsigned uiFlags,
                                                           FatalErrorCallback fnReportFatalError)
{
    if (KR_HANDED_IN_NULL(pContentLocator))
        return nullptr;
    const CContentLocator& objContentLocator = *pContentLocator;
    if (!AreProductFoldersUsable(objContentLocator, rStrProduct))
        return nullptr;
    CKRString strProductDir;
    if (KR_CALL_FAILED(objContentLocator.GetOrCreateProductDirectory(rStrProduct, strProductDir)))
        return nullptr;
    const std::filesystem::path pathLockFile = std::filesystem::path(strProductDir.View()) / SZ_LIBRARIAN_LOCK_FILE;

    std::shared_ptr<CLibrarianProduct> spLibraryProduct(new (std::nothrow) CLibrarianProduct(
        pContentLocator, std::move(fnReportFatalError), rStrProduct, pathLockFile));
    if (KR_CREATION_FAILED(spLibraryProduct))
        return nullptr;
    if (KR_CALL_FAILED(spLibraryProduct->AcquireProductLock()))
        return nullptr;
    // Held by another librarian: the product file is not ours to read.
    if (spLibraryProduct->GetLoadResult() != PRODUCT_LOAD_RESULT_NONE)
        return spLibraryProduct;
    if (KR_CALL_FAILED(spLibraryProduct->LoadProductFile(uiFlags)))
        return nullptr;
    return spLibraryProduct;
}

CLibrarianProduct::CLibrarianProduct(const CContentLocator* pContentLocator, FatalErrorCallback fnReportFatalError,
                                     const CKRString& rStrProduct, const std::filesystem::path& rPathLockFile)
    : m_pContentLocator(pContentLocator), m_fnReportFatalError(std::move(fnReportFatalError)), m_strProduct(rStrProduct), m_pathLockFile(rPathLockFile),
      m_objProductMutex(ProductMutexName(rPathLockFile))
{
}

CLibrarianProduct::~CLibrarianProduct()
{
    // The members then go in reverse order: the product last but one, which gives back the
    // product file's write lock after the librarian mutex.
    ReleaseProductLock();
}

CKRString CLibrarianProduct::GetProductDirectory() const
{
    if (KR_IS_NULL(m_pContentLocator))
        return CKRString();
    CKRString strProductDir;
    if (KR_CALL_FAILED(m_pContentLocator->GetOrCreateProductDirectory(m_strProduct, strProductDir)))
        return CKRString();
    return strProductDir;
}
