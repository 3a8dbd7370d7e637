/*
 * Answers every call of the librarian product's interface without keeping state. Loading returns
 * an empty pointer. Each query reports nothing installed or gives an empty result. Each lock
 * request gives an empty pointer or false. Releasing the product lock reports success. The
 * constructor only records the librarian and the product name, and none of the methods here read
 * them back.
 */
#include "quillmoor/librarian/layers/CLibrarianProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/CReaderWriterLock.h"

// Not yet built: loading refuses, so no plan ever holds a product.

std::shared_ptr<CLibrarianProduct> CLibrarianProduct::Load(CContentLibrarian*, const CKRString& rStrProduct, unsigned)
{
    // Every call takes this path, whatever the product or flags, so any caller gets an empty
    // pointer and must treat the load as failed.
    KR_LOG(QUILLMOOR, 1, "Failed to lock product mutex to load product %s", rStrProduct.c_str());
    return {};
}

CLibrarianProduct::CLibrarianProduct(CContentLibrarian* pLibrarian, const CKRString& rStrProduct)
    : m_pLibrarian(pLibrarian), m_strProduct(rStrProduct)
{
}

CLibrarianProduct::~CLibrarianProduct() = default;

CKRString CLibrarianProduct::GetProductDirectory() const { return {}; }
// Acquiring always fails while releasing always succeeds, so a release that follows a failed
// acquire still reports true.
bool CLibrarianProduct::AcquireProductLock() { return false; }
bool CLibrarianProduct::ReleaseProductLock() { return true; }
bool CLibrarianProduct::LoadProductFile(unsigned) { return false; }
bool CLibrarianProduct::IsPlayableInstalled(const CKRString&) const { return false; }
bool CLibrarianProduct::IsProductInstalled(const std::shared_ptr<CProduct>&) const { return false; }
bool CLibrarianProduct::IsProductRefInstalled(const CCWProductRef&) const { return false; }
std::shared_ptr<CPlayable> CLibrarianProduct::GetInstalledPlayable(const CKRString&) const { return {}; }
std::shared_ptr<CProduct> CLibrarianProduct::GetInstalledProduct(const CCWProductRef&) const { return {}; }
// Returns false and leaves both out-parameters untouched, so a caller must not read them
// afterwards.
bool CLibrarianProduct::GetAllInstalledPlayables(CCWProductRef**, int*) const { return false; }
// An empty lock set, like the empty single lock below, means no lock of any type is ever granted,
// whichever type is asked for.
std::shared_ptr<CLibrarianLayerLockSet> CLibrarianProduct::AcquireLayerLockSet(LayerLockType,
                                                                               const std::shared_ptr<CProduct>&)
{
    return {};
}
std::shared_ptr<CLibrarianLayerLock> CLibrarianProduct::AcquireLayerLock(LayerLockType,
                                                                         const std::shared_ptr<CNamedLayer>&)
{
    return {};
}
// Upgrading fails, and so do the write preparation and both metadata changes below, so no layer or
// metadata change reports success.
bool CLibrarianProduct::UpgradeToChangeLocks(const std::shared_ptr<CLibrarianLayerLockSet>&) { return false; }
bool CLibrarianProduct::PrepLayerForWrite(const std::shared_ptr<CLayer>&, const std::shared_ptr<CLayer>&)
{
    return false;
}
bool CLibrarianProduct::RemoveLayerFromMetadata(const CKRString&) { return false; }
bool CLibrarianProduct::AddProductToMetadata(const std::shared_ptr<CProduct>&) { return false; }
