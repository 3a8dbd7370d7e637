// What the loaded product has installed.

#include "quillmoor/librarian/products/CLibrarianProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include <new>

// Only a loaded product has anything installed, so while another librarian or a legacy lock blocks
// the load every hash counts as missing; the lookup is by playable hash across all releases.
bool CLibrarianProduct::IsPlayableInstalled(const CKRString& rStrPlayableHash) const
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    return m_spProduct->GetPlayableByHash(rStrPlayableHash) != nullptr;
}

// True only when each playable of each release of the given product is found installed by its
// hash, so a product with no releases or no playables counts as installed; a null release or
// playable gives false.
bool CLibrarianProduct::IsProductInstalled(const std::shared_ptr<CProduct>& spProduct) const
{
    if (KR_IS_NULL(m_spProduct) || KR_HANDED_IN_NULL(spProduct))
        return false;
    for (const std::shared_ptr<CRelease>& spRelease : spProduct->GetReleases())
    {
        if (KR_IS_NULL(spRelease))
            return false;
        for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
        {
            if (KR_IS_NULL(spPlayable))
                return false;
            if (!IsPlayableInstalled(spPlayable->GetHash()))
                return false;
        }
    }
    return true;
}

bool CLibrarianProduct::IsProductRefInstalled(const CCWProductRef& rProductRef) const
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    // A reference that cannot be turned into a playable reference counts as not installed rather
    // than as an error.
    const std::shared_ptr<CPlayableRef> spPlayableRef = CPlayableRef::CreateFromCWProductRef(rProductRef);
    if (!spPlayableRef)
        return false;
    return spPlayableRef->Resolve(m_spProduct.get()) != nullptr;
}

std::shared_ptr<CPlayable> CLibrarianProduct::GetInstalledPlayable(const CKRString& rStrPlayableHash) const
{
    if (KR_IS_NULL(m_spProduct))
        return nullptr;
    const std::shared_ptr<CPlayable> spPlayable = m_spProduct->GetPlayableByHash(rStrPlayableHash);
    if (!spPlayable)
        return nullptr;
    // The caller gets a copy, so changes it makes never reach the installed product's playable.
    std::shared_ptr<CPlayable> spCopy = spPlayable->Clone();
    if (KR_CREATION_FAILED(spCopy))
        return nullptr;
    return spCopy;
}

std::shared_ptr<CProduct> CLibrarianProduct::GetInstalledProduct(const CCWProductRef& rProductRef) const
{
    if (KR_IS_NULL(m_pContentLocator) || KR_IS_NULL(m_spProduct))
        return nullptr;
    const std::shared_ptr<CPlayableRef> spPlayableRef = CPlayableRef::CreateFromCWProductRef(rProductRef);
    if (!spPlayableRef)
        return nullptr;
    const std::shared_ptr<CPlayable> spPlayable = spPlayableRef->Resolve(m_spProduct.get());
    if (!spPlayable)
        return nullptr;
    // The release supplies the version, extension and locales that the one-release product below
    // repeats.
    const std::shared_ptr<CRelease> spRelease = spPlayable->GetRelease();
    if (KR_IS_NULL(spRelease))
        return nullptr;

    // A product of that one playable, with copies of its layers, so the plan's changes to it
    // never reach the installed product.
    std::shared_ptr<CProduct> spInstalledProduct = CProduct::Create();
    if (KR_CREATION_FAILED(spInstalledProduct) || KR_CALL_FAILED(spInstalledProduct->SetName(m_strProduct)))
        return nullptr;
    std::shared_ptr<CRelease> spInstalledRelease =
        CRelease::Create(spRelease->GetVersion(), spRelease->GetExtension(), false, spInstalledProduct);
    if (KR_CREATION_FAILED(spInstalledRelease) ||
        KR_CALL_FAILED(spInstalledRelease->UpdateLocales(spRelease->GetLocales())))
        return nullptr;
    const std::shared_ptr<CPlayable> spInstalledPlayable = spPlayable->Clone(spInstalledRelease);
    if (KR_CREATION_FAILED(spInstalledPlayable) || KR_CALL_FAILED(spInstalledProduct->AddRelease(spInstalledRelease)))
        return nullptr;
    return spInstalledProduct;
}

bool CLibrarianProduct::GetAllInstalledPlayables(CCWProductRef** pArrPlayableRefs, int* pnPlayableRefCount) const
{
    if (KR_HANDED_IN_NULL(pArrPlayableRefs) || KR_HANDED_IN_NULL(pnPlayableRefCount) || KR_IS_NULL(m_spProduct))
        return false;
    CProduct::PlayableList vecPlayables;
    if (KR_CALL_FAILED(m_spProduct->GetAllPlayables(vecPlayables)))
        return false;
    // Success with nothing to hand out: the caller's array and count are not touched.
    if (vecPlayables.empty())
        return true;
    // The new array is made before the caller's old one is freed, so a failed allocation leaves
    // the caller's array and count as they were.
    CCWProductRef* pArrRefs = new (std::nothrow) CCWProductRef[vecPlayables.size()];
    if (KR_CREATION_FAILED(pArrRefs))
        return false;
    // From here the caller owns the new array and its count, even if the fill below stops early;
    // the entries not yet filled keep their default value.
    delete[] *pArrPlayableRefs;
    *pArrPlayableRefs = pArrRefs;
    *pnPlayableRefCount = static_cast<int>(vecPlayables.size());
    for (std::size_t uiPlayable = 0; uiPlayable < vecPlayables.size(); ++uiPlayable)
    {
        const std::shared_ptr<CPlayable>& spPlayable = vecPlayables[uiPlayable];
        // A playable with no hash fails the whole call. For product "Foo" with three playables,
        // the result is three references, each naming "Foo" and one playable hash.
        if (KR_IS_NULL(spPlayable) || KR_IS_FALSE(!spPlayable->GetHash().empty()))
            return false;
        pArrRefs[uiPlayable] = CCWProductRef::CreatePlayableHash(m_strProduct, spPlayable->GetHash());
    }
    return true;
}
