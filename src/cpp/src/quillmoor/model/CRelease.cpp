/*
 * Builds releases and keeps their playables and localised texts. Create fills a release that is
 * owned by a shared_ptr, because UpdatePlayables hands shared_from_this to the playables it makes;
 * the product is held only weakly. UpdateRelease merges another release into this one: the
 * extension if it is non-empty, then the locales without overwriting, then the layers, then the
 * playables. Each merge step works through its items in order, so an early abort leaves the items
 * before it applied.
 */
#include "quillmoor/model/CRelease.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"

#include <algorithm>

std::shared_ptr<CRelease> CRelease::Create(const CQMVersion& objVersion, bool bUpdating,
                                           const std::shared_ptr<CProduct>& spProduct)
{
    return Create(objVersion, CKRString(), bUpdating, spProduct);
}

std::shared_ptr<CRelease> CRelease::Create(const CQMVersion& objVersion, const CKRString& strExtension,
                                           bool bUpdating, const std::shared_ptr<CProduct>& spProduct)
{
    // Without a product no release is made.
    if (KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    // Plain new rather than make_shared, because the constructor is private.
    std::shared_ptr<CRelease> spRelease(new CRelease());
    spRelease->m_wpProduct = spProduct;
    spRelease->m_objVersion = objVersion;
    spRelease->m_strExtension = strExtension;
    spRelease->m_bUpdating = bUpdating;
    return spRelease;
}

CRelease::~CRelease()
{
    // Playables may name each other as client; the links would keep them and their layers
    // alive after the release.
    for (const std::shared_ptr<CPlayable>& spPlayable : m_vecPlayables)
    {
        if (spPlayable)
            spPlayable->ReleasePlayableLinks();
    }
}

std::shared_ptr<CProduct> CRelease::GetProduct() const
{
    // Null once the product has been destroyed; KR_IS_NULL flags that, but the null is still
    // returned.
    std::shared_ptr<CProduct> spProduct = m_wpProduct.lock();
    KR_IS_NULL(spProduct);
    return spProduct;
}

std::shared_ptr<CPlayable> CRelease::GetPlayableByHash(const CKRString& strHash) const
{
    // Linear search by hash. A null entry ends the search with null, even if a later playable
    // would match.
    for (const std::shared_ptr<CPlayable>& spPlayable : m_vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            return nullptr;
        if (spPlayable->GetHash() == strHash)
            return spPlayable;
    }
    return nullptr;
}

bool CRelease::AddPlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    // Nothing checks for duplicates, so the same playable or hash can be added twice, and
    // GetPlayableByHash then finds the first.
    m_vecPlayables.push_back(spPlayable);
    return true;
}

bool CRelease::RemovePlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    for (auto it = m_vecPlayables.begin(); it != m_vecPlayables.end(); ++it)
    {
        const std::shared_ptr<CPlayable>& spAddedPlayable = *it;
        if (KR_IS_NULL(spAddedPlayable))
            continue;
        // Matching is by name, type and version rather than by pointer, so a different object
        // describing the same playable removes the stored one. Only the first match is erased.
        if (spAddedPlayable->GetName() == spPlayable->GetName() && spAddedPlayable->GetType() == spPlayable->GetType() &&
            spAddedPlayable->GetVersion() == spPlayable->GetVersion())
        {
            m_vecPlayables.erase(it);
            return true;
        }
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Version %s not found.", spPlayable->GetVersion().ToString().c_str());
    return false;
}

bool CRelease::UpdatePlayables(const PlayableList& vecPlayables)
{
    // Each incoming playable is matched by hash. Unknown ones are created under this release, then
    // every matched or new one is updated from the incoming copy. A null entry or an empty hash
    // returns false at once, with earlier items already applied.
    bool bAllUpdated = true;
    for (const std::shared_ptr<CPlayable>& spPlayable : vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        const CKRString& rStrPlayableHash = spPlayable->GetHash();
        if (KR_IS_FALSE(!rStrPlayableHash.empty()))
            return false;
        std::shared_ptr<CPlayable> spCurPlayable = GetPlayableByHash(rStrPlayableHash);
        if (!spCurPlayable)
        {
            // shared_from_this needs this release to be owned by a shared_ptr, which Create
            // guarantees.
            spCurPlayable = CPlayable::Create(spPlayable->GetName(), spPlayable->GetVersion(), spPlayable->GetOwner(),
                                              spPlayable->GetType(), shared_from_this(), rStrPlayableHash);
            if (KR_CREATION_FAILED(spCurPlayable))
            {
                bAllUpdated = false;
                continue;
            }
            m_vecPlayables.push_back(spCurPlayable);
        }
        // A playable that fails to update is dropped from the release, even if it was present
        // before this call.
        if (KR_CALL_FAILED(spCurPlayable->UpdatePlayable(spPlayable)))
        {
            bAllUpdated = false;
            // The erase-remove idiom drops every entry that holds this same pointer.
            m_vecPlayables.erase(std::remove(m_vecPlayables.begin(), m_vecPlayables.end(), spCurPlayable),
                                 m_vecPlayables.end());
        }
    }
    // Runs once after the whole list, so resolution sees the final set of playables.
    if (KR_CALL_FAILED(ResolveSavedFromPlayables()))
        return false;
    return bAllUpdated;
}

bool CRelease::ResolveSavedFromPlayables()
{
    // A failure on a single playable is only reported, and the method returns true regardless.
    for (const std::shared_ptr<CPlayable>& spPlayable : m_vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            continue;
        KR_CALL_FAILED(spPlayable->ResolveSavedFromPlayable());
    }
    return true;
}

bool CRelease::ContainsOnlySavePlayables() const
{
    // An empty release does not count as save-only.
    if (m_vecPlayables.empty())
        return false;
    for (const std::shared_ptr<CPlayable>& spPlayable : m_vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        if (spPlayable->GetType() != PLAYABLE_TYPE_SAVE)
            return false;
    }
    return true;
}

bool CRelease::GetLocale(const CKRString& strKey, CKRString& rStrText) const
{
    const auto it = m_mapLocales.find(strKey);
    if (it == m_mapLocales.end())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find locale.");
        return false;
    }
    rStrText = it->second;
    return true;
}

bool CRelease::AddLocale(const CKRString& strKey, const CKRString& strText)
{
    // emplace keeps an existing key's text and reports the duplicate through .second being false.
    if (!m_mapLocales.emplace(strKey, strText).second)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Locale %s has already been added.", strKey.c_str());
        return false;
    }
    return true;
}

bool CRelease::RemoveLocale(const CKRString& strKey)
{
    if (m_mapLocales.erase(strKey) == 0)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Locale %s can't be found.", strKey.c_str());
        return false;
    }
    return true;
}

bool CRelease::UpdateLocales(const LocaleMap& mapLocales)
{
    for (const auto& rEntry : mapLocales)
        m_mapLocales.emplace(rEntry.first, rEntry.second); // present keys keep their texts
    return true;
}

bool CRelease::SetExtension(const CKRString& strExtension, bool bForce)
{
    // Without bForce, an extension is only set while none exists. With bForce, any value is set,
    // and an empty one clears it.
    if (!bForce && !m_strExtension.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Product already had name '%s' - not setting to '%s'", m_strExtension.c_str(),
               strExtension.c_str());
        return false;
    }
    m_strExtension = strExtension;
    return true;
}

bool CRelease::UpdateRelease(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    // An empty incoming extension keeps the current one.
    if (!spRelease->GetExtension().empty())
        m_strExtension = spRelease->GetExtension();
    UpdateLocales(spRelease->GetLocales());
    // Both steps run even if the layers fail, and the merge succeeds only if both succeed.
    const bool bLayers = !KR_CALL_FAILED(UpdateLayers(spRelease->GetLayers()));
    const bool bPlayables = !KR_CALL_FAILED(UpdatePlayables(spRelease->GetPlayables()));
    return bLayers && bPlayables;
}
