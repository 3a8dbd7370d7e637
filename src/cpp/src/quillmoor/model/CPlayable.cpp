/*
 * Models one playable of a release: its name, version, owner, type, parameters, texts per locale
 * and an ordered list of named layers. The release is held through a weak pointer, so methods that
 * need it lock it first and fail when it is gone. Cloning into another release resolves each layer
 * against that release and creates missing ones below the product folder. UpdatePlayable copies
 * another playable's fields and looks up its layers by name in this playable's release.
 */
#include "quillmoor/model/CPlayable.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/model/CPlayableRef_Name.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <algorithm>

std::shared_ptr<CPlayable> CPlayable::Create(const CKRString& strName, const CQMVersion& objVersion,
                                             const CKRString& strOwner, PlayableType eType,
                                             const std::shared_ptr<CRelease>& spRelease, const CKRString& strHash)
{
    // Same as the full overload, with empty parameters.
    return Create(strName, objVersion, strOwner, eType, CKRString(), spRelease, strHash);
}

std::shared_ptr<CPlayable> CPlayable::Create(const CKRString& strName, const CQMVersion& objVersion,
                                             const CKRString& strOwner, PlayableType eType,
                                             const CKRString& strParameters, const std::shared_ptr<CRelease>& spRelease,
                                             const CKRString& strHash)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    std::shared_ptr<CPlayable> spPlayable(new CPlayable());
    spPlayable->m_wpRelease = spRelease;
    spPlayable->m_strHash = strHash;
    spPlayable->m_strName = strName;
    spPlayable->m_objVersion = objVersion;
    spPlayable->m_strOwner = strOwner;
    spPlayable->m_eType = eType;
    spPlayable->m_strParameters = strParameters;
    return spPlayable;
}

std::shared_ptr<CPlayable> CPlayable::Clone() const
{
    std::shared_ptr<CRelease> spRelease = m_wpRelease.lock();
    if (KR_IS_NULL(spRelease))
        return nullptr;
    // The clone stays in the same release and shares the very same named layer objects. It is not
    // added to the release here.
    std::shared_ptr<CPlayable> spClone =
        Create(m_strName, m_objVersion, m_strOwner, m_eType, m_strParameters, spRelease, m_strHash);
    if (KR_CREATION_FAILED(spClone))
        return nullptr;
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : m_vecLayers)
    {
        if (KR_IS_NULL(spNamedLayer) || KR_CALL_FAILED(spClone->AddLayer(spNamedLayer)))
            return nullptr;
    }
    return spClone;
}

std::shared_ptr<CPlayable> CPlayable::Clone(const std::shared_ptr<CRelease>& spRelease) const
{
    if (KR_IS_NULL(spRelease))
        return nullptr;
    std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
    if (KR_IS_NULL(spProduct))
        return nullptr;
    std::shared_ptr<CPlayable> spClone =
        Create(m_strName, m_objVersion, m_strOwner, m_eType, m_strParameters, spRelease, m_strHash);
    if (KR_IS_NULL(spClone))
        return nullptr;
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : m_vecLayers)
    {
        if (KR_IS_NULL(spNamedLayer))
            return nullptr;
        // A name the target release already knows keeps this playable's named layer object, and
        // AddLayer's result is not checked.
        if (spRelease->HasNamedLayer(spNamedLayer->GetName()))
        {
            spClone->AddLayer(spNamedLayer);
            continue;
        }
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            return nullptr;
        // Otherwise a new layer, not fixed and without chunks, is made in the folder the hash
        // names below the product folder, carrying over hash and size. A hash that GetDirName
        // refuses ends the clone with no result.
        std::shared_ptr<CLayer> spNewLayer =
            CLayer::CreateFromHash(spProduct->GetProductDirectory(), spLayer->GetHash(), spLayer->GetSize());
        if (KR_IS_NULL(spNewLayer))
            return nullptr;
        std::shared_ptr<CNamedLayer> spNewNamedLayer = CNamedLayer::Create(spNamedLayer->GetName(), spNewLayer);
        if (KR_IS_NULL(spNewNamedLayer))
            return nullptr;
        spClone->AddLayer(spNewNamedLayer);
        // The new named layer joins both the clone and the release, so later clones into this
        // release find that name already there.
        if (KR_CALL_FAILED(spRelease->AddLayer(spNewNamedLayer)))
            return nullptr;
    }
    if (KR_CALL_FAILED(spRelease->AddPlayable(spClone)))
        return nullptr;
    return spClone;
}

std::shared_ptr<CRelease> CPlayable::GetRelease() const
{
    std::shared_ptr<CRelease> spRelease = m_wpRelease.lock();
    // The check's result is not used: the pointer is returned either way, empty when the release
    // is gone.
    KR_IS_NULL(spRelease);
    return spRelease;
}

bool CPlayable::SetRelease(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    m_wpRelease = spRelease;
    return true;
}

bool CPlayable::GetPlayableDesc(CPlayableDesc& rDesc) const
{
    std::shared_ptr<CRelease> spRelease = GetRelease();
    if (!spRelease)
        return false;
    std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
    if (!spProduct)
        return false;
    // Needs both the release and its product alive; otherwise it returns false and leaves rDesc
    // untouched.
    rDesc = CPlayableDesc(spProduct->GetName(), spRelease->GetVersion(), m_strHash, m_strOwner, m_eType, m_strName,
                          m_objVersion);
    return true;
}

std::shared_ptr<CPlayableRef> CPlayable::CreateRef() const
{
    std::shared_ptr<CRelease> spRelease = GetRelease();
    if (!spRelease)
        return nullptr;
    // A playable with a hash is referred to by that hash alone. One without a hash is referred to
    // by release version, owner, type, name and version. The release must still be alive in both
    // cases.
    if (!m_strHash.empty())
        return CPlayableRef_Hash::Create(m_strHash);
    return CPlayableRef_Name::Create(spRelease->GetVersion(), m_strOwner, m_eType, m_strName, m_objVersion);
}

bool CPlayable::SetParameters(const CKRString& strParameters)
{
    // Only a replaced non-empty value is warned about, and the call always succeeds.
    if (!m_strParameters.empty())
        KR_LOG(QUILLMOOR, LVL_WARN, "Playable already has parameters '%s' set - changing to '%s'.",
               m_strParameters.c_str(), strParameters.c_str());
    m_strParameters = strParameters;
    return true;
}

bool CPlayable::AddLocalizedName(const CKRString& strLocale, const CKRString& strName)
{
    // emplace keeps the first text for a locale, so a second one is refused and the first stays.
    if (!m_mapNames.emplace(strLocale, strName).second)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Playable already has name for locale '%s'", strLocale.c_str());
        return false;
    }
    return true;
}

bool CPlayable::AddLocalizedDescription(const CKRString& strLocale, const CKRString& strDescription)
{
    if (!m_mapDescriptions.emplace(strLocale, strDescription).second)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Playable already has description for locale '%s'", strLocale.c_str());
        return false;
    }
    return true;
}

namespace {

bool LookUp(const CPlayable::LocaleMap& mapTexts, const CKRString& strLocale, CKRString& rStrText)
{
    const auto it = mapTexts.find(strLocale);
    // Locale keys must match exactly and there is no fallback. The output keeps its old value when
    // nothing is found.
    if (it == mapTexts.end())
        return false;
    rStrText = it->second;
    return true;
}

} // namespace

bool CPlayable::GetLocalizedName(const CKRString& strLocale, CKRString& rStrName) const
{
    return LookUp(m_mapNames, strLocale, rStrName);
}

bool CPlayable::GetLocalizedDescription(const CKRString& strLocale, CKRString& rStrDescription) const
{
    return LookUp(m_mapDescriptions, strLocale, rStrDescription);
}

bool CPlayable::AddLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (KR_HANDED_IN_NULL(spNamedLayer))
        return false;
    m_vecLayers.push_back(spNamedLayer);
    return true;
}

bool CPlayable::RemoveLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (KR_HANDED_IN_NULL(spNamedLayer))
        return false;
    // Finds the layer by pointer, not by name, and removes only its first occurrence.
    const auto it = std::find(m_vecLayers.begin(), m_vecLayers.end(), spNamedLayer);
    if (it == m_vecLayers.end())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find layer.");
        return false;
    }
    m_vecLayers.erase(it);
    return true;
}

std::shared_ptr<CNamedLayer> CPlayable::GetNamedSaveLayer() const
{
    // Only save and autosave playables have a save layer, and it is the first one in the list.
    if (m_eType != PLAYABLE_TYPE_SAVE && m_eType != PLAYABLE_TYPE_AUTO_SAVE)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Playable is not a save: %s", m_strHash.c_str());
        return nullptr;
    }
    if (m_vecLayers.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Playable has no layers: %s", m_strHash.c_str());
        return nullptr;
    }
    const std::shared_ptr<CNamedLayer>& spNamedLayer = m_vecLayers.front();
    if (KR_IS_NULL(spNamedLayer))
        return nullptr;
    return spNamedLayer;
}

std::shared_ptr<CLayer> CPlayable::GetSaveLayer() const
{
    std::shared_ptr<CNamedLayer> spNamedLayer = GetNamedSaveLayer();
    return spNamedLayer ? spNamedLayer->GetLayer() : nullptr;
}

bool CPlayable::UpdatePlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    std::shared_ptr<CRelease> spRelease = m_wpRelease.lock();
    if (KR_IS_NULL(spRelease))
        return false;
    // Fields are copied one by one, and the release pointer stays as it is. The two linked
    // playables are dropped, and only the saved-from hash is taken over.
    m_strHash = spPlayable->m_strHash;
    m_strName = spPlayable->m_strName;
    m_objVersion = spPlayable->m_objVersion;
    m_strOwner = spPlayable->m_strOwner;
    m_eType = spPlayable->m_eType;
    m_timeCreate = spPlayable->m_timeCreate;
    m_strParameters = spPlayable->m_strParameters;
    m_mapNames = spPlayable->m_mapNames;
    m_mapDescriptions = spPlayable->m_mapDescriptions;
    m_spSavedFromPlayable.reset();
    m_spClientPlayable.reset();
    SetSavedFromPlayableHash(spPlayable->GetSavedFromPlayableHash());

    // The other playable's layers are not taken; each is replaced by the named layer of the same
    // name in this playable's release. A missing one returns false, with the fields already copied
    // and the list holding only the layers found so far.
    m_vecLayers.clear();
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spPlayable->m_vecLayers)
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        std::shared_ptr<CNamedLayer> spReleaseLayer = spRelease->GetNamedLayer(spNamedLayer->GetName());
        if (KR_IS_NULL(spReleaseLayer))
            return false;
        m_vecLayers.push_back(spReleaseLayer);
    }
    return true;
}
