// The plan base's products: the librarian product it works in and the product description it
// works towards.

#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <set>

bool CLibrarianChangePlan::LoadLibrarianProduct(const CKRString& rStrProduct)
{
    // Takes the flags from the virtual GetProductLoadFlags, so a derived plan chooses how its
    // product loads.
    return DoLoadLibrarianProduct(rStrProduct, GetProductLoadFlags());
}

bool CLibrarianChangePlan::DoLoadLibrarianProduct(const CKRString& rStrProduct, int nFlags)
{
    // Refuses when a product is already held, so a plan keeps at most one librarian product.
    if (KR_IS_NULL(m_pLibrarian) || KR_IS_FALSE(m_spLibrarianProduct == 0))
        return false;
    std::shared_ptr<CLibrarianProduct> spLibrarianProduct;
    // The call's own return value is not checked; only the pointer it fills in decides success.
    m_pLibrarian->LoadProduct(spLibrarianProduct, rStrProduct, static_cast<unsigned>(nFlags));
    if (KR_CREATION_FAILED(spLibrarianProduct))
        return false;
    const int nLoadResult = spLibrarianProduct->GetLoadResult();
    // Only LOADED keeps the product. The two blocked cases record the blocker in the status and
    // return that call's result. They leave m_spLibrarianProduct empty, so a later call can load
    // again.
    switch (nLoadResult)
    {
    case PRODUCT_LOAD_RESULT_LOADED:
        m_spLibrarianProduct = spLibrarianProduct;
        return true;
    case PRODUCT_LOAD_RESULT_BLOCKED_BY_ANOTHER_LIBRARIAN:
        KR_LOG(QUILLMOOR, LVL_INFO, "Blocked by another librarian: '%s'", rStrProduct.c_str());
        return m_objStatus.SetBlockingLibrarianPID(spLibrarianProduct->GetOtherLibrarianPID());
    case PRODUCT_LOAD_RESULT_BLOCKED_BY_LEGACY_LOCK:
        KR_LOG(QUILLMOOR, LVL_INFO, "Blocked by old quillmoor: '%s'", rStrProduct.c_str());
        return m_objStatus.MarkBlockedByOldQuillmoor();
    case PRODUCT_LOAD_RESULT_NONE:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Tried to set a product that failed to load for an unknown reason.");
        return false;
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown librarian product load result %d for product %s", nLoadResult,
               rStrProduct.c_str());
        return false;
    }
}

// Sets the target description once; a second call fails. When no librarian product is held yet, it
// first loads the one that has the description's name.
bool CLibrarianChangePlan::SetCWProduct(const std::shared_ptr<CProduct>& spCWProduct)
{
    if (KR_HANDED_IN_NULL(spCWProduct) || KR_IS_FALSE(m_spCWProduct == 0))
        return false;
    if (!m_spLibrarianProduct)
    {
        if (KR_CALL_FAILED(LoadLibrarianProduct(spCWProduct->GetName())))
            return false;
        // Held elsewhere: the status says so, and a later call loads again.
        if (!m_spLibrarianProduct)
            return true;
    }
    // The description must name the same product as the one loaded, or nothing is stored.
    if (KR_IS_FALSE(m_spLibrarianProduct->GetName() == spCWProduct->GetName()))
        return false;
    // The description takes the installed product's folder before any release is matched.
    if (KR_CALL_FAILED(spCWProduct->SetProductDirectory(m_spLibrarianProduct->GetProductDirectory())))
        return false;
    // Releases are matched only when saves live in the product folder and the description holds
    // nothing but save playables. Any failed match returns before the description is stored.
    if (CProduct::AreSavesInProductDir() && spCWProduct->ContainsOnlySavePlayables())
    {
        // Iterate over a copy: a release whose version changes is filed anew.
        const CProduct::ReleaseList vecReleases = spCWProduct->GetReleases();
        for (const std::shared_ptr<CRelease>& spRelease : vecReleases)
        {
            if (!MatchSaveReleaseToInstalled(spCWProduct, spRelease))
                return false;
        }
    }
    // Stored only after every check and match has passed.
    m_spCWProduct = spCWProduct;
    return true;
}

bool CLibrarianChangePlan::MatchSaveReleaseToInstalled(const std::shared_ptr<CProduct>& spCWProduct,
                                                       const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_IS_NULL(spRelease))
        return false;
    const std::shared_ptr<CProduct> spInstalledProduct = m_spLibrarianProduct->GetProduct();
    if (KR_IS_NULL(spInstalledProduct))
        return false;
    // A saves-only release is given the newest installed version. It is removed and added back so
    // the product files it under that version. Example: release version A, newest installed
    // version B: it is removed, set to B and re-added.
    if (spRelease->ContainsOnlySavePlayables())
    {
        const std::shared_ptr<CRelease> spNewestInstalledRelease = spInstalledProduct->GetNewestRelease();
        if (KR_IS_NULL(spNewestInstalledRelease))
            return false;
        if (spRelease->GetVersion() != spNewestInstalledRelease->GetVersion())
        {
            if (KR_CALL_FAILED(spCWProduct->RemoveRelease(spRelease)))
                return false;
            spRelease->SetVersion(spNewestInstalledRelease->GetVersion());
            if (KR_CALL_FAILED(spCWProduct->AddRelease(spRelease)))
                return false;
        }
    }
    // The release, under its possibly new version, must exist in the installed product, or the
    // match fails.
    const std::shared_ptr<CRelease> spInstalledRelease = spInstalledProduct->GetRelease(spRelease->GetVersion());
    if (KR_IS_NULL(spInstalledRelease))
        return false;
    // The installed extension wins: the description's release is changed to match it.
    if (spInstalledRelease->GetExtension() != spRelease->GetExtension())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Changing extension in CW product from '%s' to '%s'", spRelease->GetExtension().c_str(),
               spInstalledRelease->GetExtension().c_str());
        if (KR_CALL_FAILED(spRelease->SetExtension(spInstalledRelease->GetExtension(), true)))
            return false;
    }
    // Only the layers that hold saves stay.
    std::set<std::shared_ptr<CNamedLayer>> mapLayersToRemove(spRelease->GetLayers().begin(),
                                                             spRelease->GetLayers().end());
    // Each playable's save layer is found by hash and taken out of the removal set. The whole
    // match fails on a playable without a save layer, on a hash with no named layer, or when two
    // playables share one named layer, because the second find misses.
    for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        const std::shared_ptr<CLayer> spSaveLayer = spPlayable->GetSaveLayer();
        if (KR_IS_NULL(spSaveLayer))
            return false;
        const std::shared_ptr<CNamedLayer> spNamedLayer = spRelease->GetNamedLayerByHash(spSaveLayer->GetHash());
        if (KR_IS_NULL(spNamedLayer))
            return false;
        const auto layer_it = mapLayersToRemove.find(spNamedLayer);
        if (KR_IS_FALSE(layer_it != mapLayersToRemove.end()))
            return false;
        mapLayersToRemove.erase(layer_it);
    }
    // What remains holds no save layer and is removed. Example: layers A, B and C with only B
    // holding saves, so A and C are removed. A failure partway returns false with the earlier
    // removals already done.
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : mapLayersToRemove)
    {
        if (KR_CALL_FAILED(spRelease->RemoveLayer(spNamedLayer)))
            return false;
    }
    return true;
}
