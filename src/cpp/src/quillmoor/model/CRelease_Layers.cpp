/*
 * Manages a release's named layers and uninstalls content from disk. Each named layer is held both
 * in a map keyed by name, used for lookups, and in a vector in insertion order, returned by
 * GetLayers; AddLayer, RemoveLayer and UpdateLayers change both together. A layer with a hash is
 * registered in the product's table when added, or checked against the layer already registered
 * there. Uninstalling a playable counts how many of the release's playables use each of its
 * layers, uninstalls the ones only it uses (their chunks and layer folder), and then removes the
 * playable.
 */
#include "quillmoor/model/CRelease.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CValidationReport.h"

#include <algorithm>

std::shared_ptr<CNamedLayer> CRelease::GetNamedLayer(const CKRString& strName) const
{
    const auto it = m_mapNamedLayers.find(strName);
    return it == m_mapNamedLayers.end() ? nullptr : it->second;
}

bool CRelease::HasNamedLayer(const CKRString& strName) const
{
    return m_mapNamedLayers.count(strName) > 0;
}

std::shared_ptr<CNamedLayer> CRelease::GetNamedLayerByHash(const CKRString& strHash) const
{
    // A linear scan in the map's unspecified order, so if two named layers share a hash, either
    // one may be returned.
    for (const auto& rEntry : m_mapNamedLayers)
    {
        const std::shared_ptr<CNamedLayer>& spNamedLayer = rEntry.second;
        if (KR_IS_NULL(spNamedLayer))
            continue;
        if (spNamedLayer->GetHash() == strHash)
            return spNamedLayer;
    }
    return nullptr;
}

std::shared_ptr<CLayer> CRelease::GetLayer(const CKRString& strName) const
{
    std::shared_ptr<CNamedLayer> spNamedLayer = GetNamedLayer(strName);
    if (KR_IS_NULL(spNamedLayer))
        return nullptr;
    return spNamedLayer->GetLayer();
}

std::shared_ptr<CLayer> CRelease::GetLayerByHash(const CKRString& strHash) const
{
    std::shared_ptr<CNamedLayer> spNamedLayer = GetNamedLayerByHash(strHash);
    if (KR_IS_NULL(spNamedLayer))
        return nullptr;
    return spNamedLayer->GetLayer();
}

// Adds to whatever rMapCounts already holds, so pass an empty map. Keys compare by pointer, so two
// named-layer objects with the same name are counted apart.
bool CRelease::GetLayerUseCounts(std::map<std::shared_ptr<CNamedLayer>, int>& rMapCounts) const
{
    for (const std::shared_ptr<CPlayable>& spPlayable : m_vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            continue;
        for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spPlayable->GetLayers())
        {
            if (spNamedLayer)
                ++rMapCounts[spNamedLayer];
        }
    }
    return true;
}

bool CRelease::AddLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    // Fails quietly when the product is gone, before any argument checks.
    std::shared_ptr<CProduct> spProduct = GetProduct();
    if (!spProduct)
        return false;
    if (KR_HANDED_IN_NULL(spNamedLayer))
        return false;
    const CKRString& rStrLayerName = spNamedLayer->GetName();
    if (KR_IS_FALSE(!rStrLayerName.empty()))
        return false;
    const std::shared_ptr<CLayer> spLayer = spNamedLayer->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    if (HasNamedLayer(rStrLayerName))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Already had layer named '%s'", rStrLayerName.c_str());
        return false;
    }
    // A layer without a hash stays only in this release and is not registered with the product.
    if (!spLayer->GetHash().empty())
    {
        std::shared_ptr<CLayer> spExisting = spProduct->GetLayerByHash(spLayer->GetHash());
        if (spExisting)
        {
            // When the product already has a layer with this hash, the named layer is checked
            // against that existing layer instead of the new one being registered. If the check
            // fails, nothing is added.
            if (!spNamedLayer->ValidateAndUpdateLayer(spExisting))
            {
                KR_LOG(
                    QUILLMOOR, LVL_ERROR,
                    "Layer with hash '%s' already existed in product, but was not compatible with newly added layer.",
                    spLayer->GetHash().c_str());
                return false;
            }
        }
        else if (KR_CALL_FAILED(spProduct->AddLayer(spLayer)))
            return false;
    }
    // The map and the vector are filled together so that they stay in step.
    m_mapNamedLayers.emplace(rStrLayerName, spNamedLayer);
    m_vecNamedLayers.push_back(spNamedLayer);
    return true;
}

bool CRelease::RemoveLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (KR_HANDED_IN_NULL(spNamedLayer))
        return false;
    // The map is keyed by name, so the entry found may be a different object with the same name.
    // It is still erased; the mismatch is only logged.
    const auto itMap = m_mapNamedLayers.find(spNamedLayer->GetName());
    if (itMap != m_mapNamedLayers.end())
    {
        const std::shared_ptr<CNamedLayer> spLayerToRemove = itMap->second;
        if (KR_IS_FALSE(spLayerToRemove == spNamedLayer))
            KR_LOG(QUILLMOOR, LVL_ERROR,
                   "Layer map has layer with name '%s' but the layer pointer argument doesn't match the layer in the "
                   "release!",
                   spNamedLayer->GetName().c_str());
        m_mapNamedLayers.erase(itMap);
    }
    else
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find layer named '%s' in map", spNamedLayer->GetName().c_str());
    // The vector, unlike the map, is searched by pointer.
    const auto itVector = std::find(m_vecNamedLayers.begin(), m_vecNamedLayers.end(), spNamedLayer);
    if (itVector != m_vecNamedLayers.end())
        m_vecNamedLayers.erase(itVector);
    else
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't find layer named '%s' in vector", spNamedLayer->GetName().c_str());
    // Returns true even when the layer was in neither container.
    return true;
}

bool CRelease::UninstallLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer)
{
    if (KR_HANDED_IN_NULL(spNamedLayer))
        return false;
    // The layer leaves the release first. If a later step fails, it is already gone from the
    // release while its files are only partly deleted.
    if (KR_CALL_FAILED(RemoveLayer(spNamedLayer)))
        return false;
    const std::shared_ptr<CLayer> spLayer = spNamedLayer->GetLayer();
    if (KR_IS_NULL(spLayer))
        return false;
    // Iterates over a copy of the chunk list rather than the layer's own list while the chunks are
    // uninstalled.
    const CLayer::ChunkList vecChunks = spLayer->GetChunks();
    for (const std::shared_ptr<CChunk>& spChunk : vecChunks)
    {
        if (KR_IS_NULL(spChunk))
            return false;
        if (KR_CALL_FAILED(spLayer->UninstallChunk(spChunk)))
            return false;
    }
    // The layer folder, with everything left in it, is deleted last.
    if (KR_CALL_FAILED(fs_remove_all(spLayer->GetLayerDir().c_str())))
        return false;
    return true;
}

bool CRelease::UninstallPlayable(const std::shared_ptr<CPlayable>& spPlayable)
{
    std::shared_ptr<CProduct> spProduct = m_wpProduct.lock();
    if (KR_IS_NULL(spProduct))
        return false;
    if (KR_HANDED_IN_NULL(spPlayable))
        return false;
    // Only a playable whose release is this very object can be uninstalled here.
    if (KR_IS_FALSE(spPlayable->GetRelease().get() == this))
        return false;
    if (!spPlayable->GetLayers().empty())
    {
        std::map<std::shared_ptr<CNamedLayer>, int> mapLayerUseCounts;
        // Example: playables A and B both use layer L, and only A uses M. Uninstalling A gives
        // counts L=2 and M=1, so only M is uninstalled.
        if (KR_CALL_FAILED(GetLayerUseCounts(mapLayerUseCounts)))
            return false;
        for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spPlayable->GetLayers())
        {
            if (KR_IS_NULL(spNamedLayer))
                continue;
            // Layers other playables of the release still use stay on disk.
            if (mapLayerUseCounts[spNamedLayer] <= 1)
                KR_CALL_FAILED(UninstallLayer(spNamedLayer));
        }
    }
    // A failure to uninstall a layer does not stop the removal; the result depends only on
    // RemovePlayable.
    return !KR_CALL_FAILED(RemovePlayable(spPlayable));
}

bool CRelease::UninstallPlayable(const std::shared_ptr<CPlayableRef>& spPlayableRef)
{
    if (KR_HANDED_IN_NULL(spPlayableRef))
        return false;
    std::shared_ptr<CProduct> spProduct = m_wpProduct.lock();
    if (KR_IS_NULL(spProduct))
        return false;
    // The reference is resolved across the whole product, so the playable found may belong to
    // another release; the other overload then refuses it.
    std::shared_ptr<CPlayable> spPlayable = spPlayableRef->Resolve(spProduct.get());
    if (KR_IS_NULL(spPlayable))
        return false;
    return !KR_CALL_FAILED(UninstallPlayable(spPlayable));
}

// Every incoming layer must already be in the product's table under its hash. A missing one
// returns false, with earlier layers already applied.
bool CRelease::UpdateLayers(const NamedLayerList& vecNamedLayers)
{
    std::shared_ptr<CProduct> spProduct = m_wpProduct.lock();
    if (KR_IS_NULL(spProduct))
        return false;
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : vecNamedLayers)
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        std::shared_ptr<CLayer> spProductLayer = spProduct->GetLayerByHash(spNamedLayer->GetHash());
        if (!spProductLayer)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "No layer with hash=%s in product '%s'", spNamedLayer->GetHash().c_str(),
                   spProduct->GetName().c_str());
            return false;
        }
        // An existing name keeps its named-layer object, which is pointed at the product's layer
        // instead of being replaced.
        const auto itExisting = m_mapNamedLayers.find(spNamedLayer->GetName());
        if (itExisting != m_mapNamedLayers.end())
        {
            const std::shared_ptr<CNamedLayer>& spExistingLayer = itExisting->second;
            if (KR_IS_NULL(spExistingLayer))
                return false;
            if (KR_CALL_FAILED(spExistingLayer->SetLayer(spProductLayer)))
                return false;
            continue;
        }
        // A new name gets a fresh named layer wrapping the product's layer, not the incoming
        // object.
        std::shared_ptr<CNamedLayer> spNewNamedLayer = CNamedLayer::Create(spNamedLayer->GetName(), spProductLayer);
        if (KR_CREATION_FAILED(spNewNamedLayer))
            return false;
        m_mapNamedLayers.emplace(spNamedLayer->GetName(), spNewNamedLayer);
        m_vecNamedLayers.push_back(spNewNamedLayer);
    }
    return true;
}

bool CRelease::Validate(CValidationReport& rOutput) const
{
    // Layers are checked first, in the map's unspecified order. A failure to load or check stops
    // the whole validation, while the problems found go into rOutput.
    for (const auto& rEntry : m_mapNamedLayers)
    {
        const std::shared_ptr<CNamedLayer>& spNamedLayer = rEntry.second;
        if (KR_IS_NULL(spNamedLayer))
            return false;
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            return false;
        KR_LOG(QUILLMOOR, LVL_INFO, "Verifying layer: %s %s", spNamedLayer->GetName().c_str(),
               spLayer->GetHash().c_str());
        if (KR_CALL_FAILED(spLayer->LoadLayerDir()))
            return false;
        if (KR_CALL_FAILED(spLayer->ValidateHashes(rOutput)))
            return false;
    }
    for (const std::shared_ptr<CPlayable>& spPlayable : m_vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        KR_LOG(QUILLMOOR, LVL_INFO, "Verifying playable: %s", spPlayable->GetName().c_str());
        // Layers were already checked above, so each playable is checked without them.
        if (KR_CALL_FAILED(spPlayable->ValidateWithoutLayers(rOutput)))
            return false;
    }
    return true;
}
