#pragma once
// The librarian's hold on one product while plans change it: the cross-process product lock with
// its ".librarian.lock" file, the product loaded under the product file's write lock, the lock
// state of every installed layer a plan asked for, layer-lock acquisition, and product.xml kept
// in step with what the plans install. Held by plans through shared pointers; main loop only.

#include "krcommon/CKRString.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/services/CNamedMutex.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

class CCWProductRef;
class CContentLocator;
class CLayer;
class CLibrarianLayerLock;
class CLibrarianLayerLockSet;
class CLibrarianLayerLockState;
class CNamedLayer;
class CPlayable;
class CProduct;
class CRelease;

enum ProductLoadResult : int
{
    PRODUCT_LOAD_RESULT_NONE = 0,
    PRODUCT_LOAD_RESULT_BLOCKED_BY_ANOTHER_LIBRARIAN = 1,
    PRODUCT_LOAD_RESULT_BLOCKED_BY_LEGACY_LOCK = 2,
    PRODUCT_LOAD_RESULT_LOADED = 3,
};

inline constexpr const char SZ_LIBRARIAN_LOCK_FILE[] = ".librarian.lock";
inline constexpr const char SZ_LIBRARIAN_PRODUCT_MUTEX_PREFIX[] = "QuillmoorContentLibrarianProductMutex: ";

class CLibrarianProduct
{
public:
    // Told when product.xml cannot be written: the librarian stops.
    using FatalErrorCallback = std::function<bool(const CKRString& rStrError)>;

    // The locator must outlive the product.
    static std::shared_ptr<CLibrarianProduct> Load(const CContentLocator* pContentLocator, const CKRString& rStrProduct,
                                                   unsigned uiFlags, FatalErrorCallback fnReportFatalError);

    // Opens the product mutex named after the lock file without taking it.
    CLibrarianProduct(const CContentLocator* pContentLocator, FatalErrorCallback fnReportFatalError,
                      const CKRString& rStrProduct, const std::filesystem::path& rPathLockFile);
    ~CLibrarianProduct();
    CLibrarianProduct(const CLibrarianProduct&) = delete;
    CLibrarianProduct& operator=(const CLibrarianProduct&) = delete;

    const CKRString& GetName() const { return m_strProduct; }
    ProductLoadResult GetLoadResult() const { return m_eLoadResult; }
    int GetOtherLibrarianPID() const { return m_nOtherLibrarianPID; }
    std::shared_ptr<CProduct> GetProduct() const { return m_spProduct; }
    // Empty on failure.
    CKRString GetProductDirectory() const;

    bool AcquireProductLock();
    bool ReleaseProductLock();
    bool LoadProductFile(unsigned uiFlags);

    bool IsPlayableInstalled(const CKRString& rStrPlayableHash) const;
    bool IsProductInstalled(const std::shared_ptr<CProduct>& spProduct) const;
    bool IsProductRefInstalled(const CCWProductRef& rProductRef) const;
    std::shared_ptr<CPlayable> GetInstalledPlayable(const CKRString& rStrPlayableHash) const;
    std::shared_ptr<CProduct> GetInstalledProduct(const CCWProductRef& rProductRef) const;
    // A new array of references (the caller deletes it with delete[]); array and count are left
    // as they were when nothing is installed.
    bool GetAllInstalledPlayables(CCWProductRef** pArrPlayableRefs, int* pnPlayableRefCount) const;

    // Layer locks and product metadata.
    std::shared_ptr<CLibrarianLayerLockSet> AcquireLayerLockSet(LayerLockType eLockType,
                                                                const std::shared_ptr<CProduct>& spProduct);
    std::shared_ptr<CLibrarianLayerLock> AcquireLayerLock(LayerLockType eLockType,
                                                          const std::shared_ptr<CNamedLayer>& spNamedLayer);
    // Each lock of the revokable set becomes READ (nothing differs) or WRITE; nothing on disk changes.
    bool UpgradeToChangeLocks(const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet);
    // Takes an installed layer over for writing: it leaves product.xml and its folder takes the
    // new hash's name.
    bool PrepLayerForWrite(const std::shared_ptr<CLayer>& spInternalLayer,
                           const std::shared_ptr<CLayer>& spExternalLayer);
    bool RemoveLayerFromMetadata(const CKRString& rStrLayerHash);
    bool AddProductToMetadata(const std::shared_ptr<CProduct>& spAddProduct);

private:
    // Removes product.xml under the product file's lock.
    bool RemoveProductFile();
    // The installed layer a plan's named layer stands for, added in memory when there is none.
    std::shared_ptr<CLayer> FindOrAddInternalLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer,
                                                   const std::shared_ptr<CLayer>& spExternalLayer);
    // One lock of a revokable set asks again as READ or WRITE; false is a failure.
    bool UpgradeLayerLock(const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet,
                          const std::shared_ptr<CLibrarianLayerLock>& spLayerLock);
    bool MergeReleaseIntoMetadata(const std::shared_ptr<CRelease>& spAddRelease);
    // Replaces product.xml; a failure stops the librarian.
    bool WriteProductFileOrReport();

    const CContentLocator* m_pContentLocator;
    FatalErrorCallback m_fnReportFatalError;
    CKRString m_strProduct;
    ProductLoadResult m_eLoadResult = PRODUCT_LOAD_RESULT_NONE;
    int m_nOtherLibrarianPID = -1;
    std::shared_ptr<CProduct> m_spProduct;
    std::unordered_map<std::shared_ptr<CLayer>, std::shared_ptr<CLibrarianLayerLockState>> m_mapLayerLockStates;
    std::filesystem::path m_pathLockFile;
    CNamedMutex m_objProductMutex;
};
