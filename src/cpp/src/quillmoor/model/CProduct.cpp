/*
 * Holds a product's releases and the layers they share. Releases are kept in a version-keyed map
 * for lookup and in a list in the order they were added; layers are kept in a map keyed by hash.
 * Playable lookups walk the release list, while release lookups and "newest" use the map's version
 * order. A process-wide table guarded by a recursive mutex decides which release versions may
 * share content.
 */
#include "quillmoor/model/CProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/services/CNamedMutex.h"
#include "quillmoor/services/CReaderWriterLock.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CRelease.h"

#include <mutex>
#include <set>

int CProduct::ms_eSavesLocation = DEFAULT_SAVES_LOCATION;
bool CProduct::ms_bEmbeddedMode = false;
const char* const CProduct::PRODUCT_FILENAME = "product.xml";

namespace {

// Boundaries between versions that may not share content, by product name. Nothing adds
// to it, so every pair of versions is compatible.
struct ReleaseCompatibilityTable
{
    std::recursive_mutex mutex;
    std::unordered_map<CKRString, std::set<CQMVersion>> mapBoundaries;
};

ReleaseCompatibilityTable& GetCompatibilityTable()
{
    static ReleaseCompatibilityTable s_table;
    return s_table;
}

} // namespace

std::shared_ptr<CProduct> CProduct::Create()
{
    return std::shared_ptr<CProduct>(new CProduct());
}

CProduct::~CProduct()
{
    // The file lock is released only when a lock handle is held.
    if (m_pvFileLock)
        UnlockProductFile();
    m_pProductMutex.reset();
    ClearProduct();
}

bool CProduct::AreReleasesCompatible(const CKRString& strProductName, const CQMVersion& objVersionA,
                                     const CQMVersion& objVersionB)
{
    ReleaseCompatibilityTable& table = GetCompatibilityTable();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    const auto itProduct = table.mapBoundaries.find(strProductName);
    if (itProduct == table.mapBoundaries.end())
        return true;
    // Two versions are compatible when the first boundary above each is the same, so a boundary
    // version opens a new group. With boundaries {2.0}, 1.5 and 2.0 get different results (2.0 and
    // end) and are incompatible, while 2.0 and 3.0 both get end and are compatible.
    return itProduct->second.upper_bound(objVersionA) == itProduct->second.upper_bound(objVersionB);
}

bool CProduct::AreReleasesCompatible(const CQMVersion& objVersionA, const CQMVersion& objVersionB) const
{
    return AreReleasesCompatible(m_strName, objVersionA, objVersionB);
}

bool CProduct::SetName(const CKRString& strName)
{
    // Renaming is allowed; a warning is logged only when a different non-empty name is replaced.
    if (!m_strName.empty() && m_strName != strName)
        KR_LOG(QUILLMOOR, LVL_WARN, "Product already had name '%s' - changing to '%s'", m_strName.c_str(),
               strName.c_str());
    m_strName = strName;
    return true;
}

bool CProduct::SetFilename(const CKRString& strFilename)
{
    m_strFilename = strFilename;
    return true;
}

bool CProduct::SetProductDirectory(const CKRString& strDirectory)
{
    m_strDirectory = strDirectory;
    return true;
}

CKRString CProduct::GetFullProductFilename() const
{
    const krpath pathFull = krpath(m_strDirectory.View()) / krpath(m_strFilename.View());
    return fs_path_text(pathFull);
}

std::shared_ptr<CRelease> CProduct::GetRelease(const CQMVersion& objVersion) const
{
    const auto it = m_mapReleases.find(objVersion);
    if (it == m_mapReleases.end())
        return nullptr;
    const std::shared_ptr<CRelease>& spRelease = it->second;
    if (KR_IS_NULL(spRelease))
        return nullptr;
    return spRelease;
}

std::shared_ptr<CRelease> CProduct::GetNewestRelease() const
{
    // The map is ordered by CQMVersion, so its last entry is the highest version, not the last one
    // added.
    return m_mapReleases.empty() ? nullptr : m_mapReleases.rbegin()->second;
}

std::shared_ptr<CPlayable> CProduct::GetPlayableByHash(const CKRString& strHash) const
{
    std::shared_ptr<CPlayable> spFound;
    CQMVersion objFoundVersion; // every version with a component is above it
    // Every release is searched, and the playable from the highest release version holding the
    // hash wins. With the hash in both 1.0 and 2.0, the 2.0 one is returned whatever the list
    // order. A null release ends the search with empty.
    for (const std::shared_ptr<CRelease>& spRelease : m_vecReleases)
    {
        if (KR_IS_NULL(spRelease))
            return nullptr;
        std::shared_ptr<CPlayable> spPlayable = spRelease->GetPlayableByHash(strHash);
        if (spPlayable && spRelease->GetVersion() > objFoundVersion)
        {
            spFound = spPlayable;
            objFoundVersion = spRelease->GetVersion();
        }
    }
    return spFound;
}

bool CProduct::GetAllPlayables(PlayableList& rVecPlayables) const
{
    // Playables are appended to whatever the list already holds, release by release in the order
    // the releases were added. A null release stops with false and keeps what was appended before
    // it.
    for (const std::shared_ptr<CRelease>& spRelease : m_vecReleases)
    {
        if (KR_IS_NULL(spRelease))
            return false;
        rVecPlayables.insert(rVecPlayables.end(), spRelease->GetPlayables().begin(), spRelease->GetPlayables().end());
    }
    return true;
}

std::shared_ptr<CLayer> CProduct::GetLayerByHash(const CKRString& strHash) const
{
    const auto it = m_mapLayers.find(strHash);
    return it == m_mapLayers.end() ? nullptr : it->second;
}

std::shared_ptr<CLayer> CProduct::GetLayer(const CKRString& strLayerName) const
{
    // Names are looked up only in the newest release, unlike GetLayerByHash, which covers every
    // layer of the product.
    std::shared_ptr<CRelease> spRelease = GetNewestRelease();
    return spRelease ? spRelease->GetLayer(strLayerName) : nullptr;
}

template <typename _Test>
bool CProduct::AnyPlayable(bool bAll, _Test test) const
{
    PlayableList vecPlayables;
    if (KR_CALL_FAILED(GetAllPlayables(vecPlayables)))
        return false;
    // With no playables, both ContainsSavePlayables and ContainsOnlySavePlayables give false.
    if (vecPlayables.empty())
        return false;
    for (const std::shared_ptr<CPlayable>& spPlayable : vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            return false;
        // With bAll false, the first passing playable returns true; with bAll true, the first
        // failing one returns false. Reaching the end returns bAll. A null playable gives false
        // either way.
        if (test(*spPlayable) != bAll)
            return !bAll;
    }
    return bAll;
}

bool CProduct::ContainsSavePlayables() const
{
    return AnyPlayable(false, [](const CPlayable& rPlayable) { return rPlayable.GetType() == PLAYABLE_TYPE_SAVE; });
}

bool CProduct::ContainsOnlySavePlayables() const
{
    return AnyPlayable(true, [](const CPlayable& rPlayable) { return rPlayable.GetType() == PLAYABLE_TYPE_SAVE; });
}

bool CProduct::AddRelease(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    // The map insert comes first, so a duplicate version is refused before the list is touched and
    // the two stay in step.
    if (!m_mapReleases.emplace(spRelease->GetVersion(), spRelease).second)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Version %s already added.", spRelease->GetVersion().ToString().c_str());
        return false;
    }
    m_vecReleases.push_back(spRelease);
    return true;
}

bool CProduct::RemoveRelease(const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spRelease))
        return false;
    const CQMVersion& objVersion = spRelease->GetVersion();
    const auto itMap = m_mapReleases.find(objVersion);
    if (itMap == m_mapReleases.end())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Version %s not found.", objVersion.ToString().c_str());
        return false;
    }
    const CQMVersion objRemoved = itMap->first;
    m_mapReleases.erase(itMap);
    // The list entry is matched by version, not by pointer; the map allows one release per
    // version.
    for (auto it = m_vecReleases.begin(); it != m_vecReleases.end(); ++it)
    {
        const std::shared_ptr<CRelease>& spListed = *it;
        if (KR_IS_NULL(spListed))
            continue;
        if (spListed->GetVersion() == objRemoved)
        {
            m_vecReleases.erase(it);
            return true;
        }
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Version %s not found in vector but found in map.", objVersion.ToString().c_str());
    return false;
}

bool CProduct::AddLayer(const std::shared_ptr<CLayer>& spLayer)
{
    if (KR_HANDED_IN_NULL(spLayer))
        return false;
    const CKRString& rStrHash = spLayer->GetHash();
    // An empty hash is refused, and a duplicate hash keeps the layer already stored.
    if (KR_IS_FALSE(!rStrHash.empty()))
        return false;
    if (!m_mapLayers.emplace(rStrHash, spLayer).second)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Already had layer with hash '%s'", rStrHash.c_str());
        return false;
    }
    return true;
}

bool CProduct::UpdateLayerHash(const CKRString& strNewHash, const std::shared_ptr<CLayer>& spLayer)
{
    if (KR_HANDED_IN_NULL(spLayer))
        return false;
    // The new hash must be free, and the old key must map to this very object. The layer is then
    // taken out, rehashed and put back, because the map key is the hash and changing it in place
    // would leave the layer under its old key.
    if (m_mapLayers.count(strNewHash) > 0)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Already had layer with hash '%s'", strNewHash.c_str());
        return false;
    }
    const auto itLayer = m_mapLayers.find(spLayer->GetHash());
    if (KR_IS_FALSE(itLayer != m_mapLayers.end()))
        return false;
    if (KR_IS_FALSE(itLayer->second == spLayer))
        return false;
    m_mapLayers.erase(itLayer);
    spLayer->SetHash(strNewHash);
    m_mapLayers.emplace(strNewHash, spLayer);
    return true;
}

bool CProduct::ClearProduct()
{
    // Only the product's references are dropped; the file lock and mutex are left to the
    // destructor.
    m_vecReleases.clear();
    m_mapReleases.clear();
    m_mapLayers.clear();
    return true;
}
