/*
 * Keeps a save's link to the playable it was saved from in one of two forms. While unresolved it
 * is a hash; once resolved it is a strong pointer that also serves as the client playable. The
 * hash setter drops the pointers, and SetSavedFromPlayable drops the hash.
 * ResolveSavedFromPlayable turns the hash into a pointer through the release, loading the save on
 * demand when saves live with the product. ReleasePlayableLinks turns the pointer back into a
 * hash.
 */
#include "quillmoor/model/CPlayable.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

bool CPlayable::SetSavedFromPlayableHash(const CKRString& strHash)
{
    if (!m_strSavedFromPlayableHash.empty())
        KR_LOG(QUILLMOOR, LVL_WARN, "Playable already has saved from playable hash '%s' set - changing to '%s'.",
               m_strSavedFromPlayableHash.c_str(), strHash.c_str());
    if (m_spSavedFromPlayable)
        KR_LOG(QUILLMOOR, LVL_WARN,
               "Playable already has saved from playable. Changing to saved from playable hash '%s'.", strHash.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Setting the saved from hash for playable '%s' to '%s'", m_strName.c_str(),
           strHash.c_str());
    m_strSavedFromPlayableHash = strHash;
    // The old pointers are dropped so they cannot disagree with the new hash before the next
    // resolve.
    m_spSavedFromPlayable.reset();
    m_spClientPlayable.reset();
    return true;
}

namespace {

// A playable resolved to itself would keep itself alive for ever.
bool IsOtherPlayable(const CPlayable* pPlayable, const CPlayable* pLinked)
{
    if (pPlayable != pLinked)
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Playable '%s' names itself as its client playable.", pPlayable->GetName().c_str());
    return false;
}

} // namespace

bool CPlayable::SetSavedFromPlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    if (!m_strSavedFromPlayableHash.empty() || m_spSavedFromPlayable)
        KR_LOG(QUILLMOOR, LVL_WARN, "Playable already has saved from playable.");
    m_strSavedFromPlayableHash.clear();
    m_spSavedFromPlayable = spPlayable;
    // The saved-from playable doubles as the client playable; a previous link is overwritten after
    // the warning.
    m_spClientPlayable = spPlayable;
    return true;
}

bool CPlayable::ResolveSavedFromPlayable()
{
    // No hash means nothing to resolve, which counts as success.
    if (m_strSavedFromPlayableHash.empty())
        return true;
    if (m_spSavedFromPlayable)
        KR_LOG(QUILLMOOR, LVL_WARN, "Playable already has saved from playable.");
    std::shared_ptr<CRelease> spRelease = m_wpRelease.lock();
    if (KR_IS_NULL(spRelease))
        return false;
    std::shared_ptr<CPlayable> spSavedFromPlayable = spRelease->GetPlayableByHash(m_strSavedFromPlayableHash);
    if (!spSavedFromPlayable)
    {
        // Saves kept beside the product can be read on demand.
        if (!CProduct::AreSavesInProductDir())
            return true;
        KR_LOG(QUILLMOOR, LVL_INFO, "Resolving playable by hash: %s", m_strSavedFromPlayableHash.c_str());
        std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
        if (KR_IS_NULL(spProduct))
            return false;
        if (KR_CALL_FAILED(spProduct->LoadSavePlayableFromHash(m_strSavedFromPlayableHash)))
            return false;
        spSavedFromPlayable = spRelease->GetPlayableByHash(m_strSavedFromPlayableHash);
        if (KR_IS_NULL(spSavedFromPlayable))
            return true;
    }
    // A self match returns false with the hash still stored and no pointer set.
    if (!IsOtherPlayable(this, spSavedFromPlayable.get()))
        return false;
    m_spSavedFromPlayable = spSavedFromPlayable;
    m_spClientPlayable = spSavedFromPlayable;
    m_strSavedFromPlayableHash.clear();
    return true;
}

CKRString CPlayable::GetSavedFromPlayableHash() const
{
    // The linked playable's current hash is preferred over the stored text, which
    // SetSavedFromPlayable and a successful resolve clear.
    if (m_spSavedFromPlayable && m_spSavedFromPlayable.get() != this)
        return m_spSavedFromPlayable->GetHash();
    return m_strSavedFromPlayableHash;
}

std::shared_ptr<CPlayable> CPlayable::GetClientPlayable()
{
    if (m_spClientPlayable)
        return m_spClientPlayable;
    // shared_from_this needs this playable to be owned by a shared_ptr, which is how Create hands
    // it out.
    return shared_from_this();
}

bool CPlayable::ResetClientPlayable()
{
    m_spClientPlayable.reset();
    return true;
}

void CPlayable::ReleasePlayableLinks()
{
    // The hash must be read before the pointer is reset, because GetSavedFromPlayableHash takes it
    // from the linked playable.
    m_strSavedFromPlayableHash = GetSavedFromPlayableHash();
    m_spSavedFromPlayable.reset();
    m_spClientPlayable.reset();
}
