#pragma once
// The root of the content model: one product as it lies in one product folder, with its
// releases by version and the table of its layers by hash, which the named layers of every
// release and playable share.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CQMVersion.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CLayer;
class CPlayable;
class CRelease;

class CProduct : public std::enable_shared_from_this<CProduct>
{
public:
    using ReleaseList = std::vector<std::shared_ptr<CRelease>>;
    using PlayableList = std::vector<std::shared_ptr<CPlayable>>;

    // Where save playables live; 4 until a program decides otherwise.
    static int ms_eSavesLocation;
    static const char* const PRODUCT_FILENAME; // "product.xml"

    static std::shared_ptr<CProduct> Create();
    ~CProduct();

    // Whether two versions of the product may share content. No product limits this.
    static bool AreReleasesCompatible(const CKRString& strProductName, const CQMVersion& objVersionA,
                                      const CQMVersion& objVersionB);
    bool AreReleasesCompatible(const CQMVersion& objVersionA, const CQMVersion& objVersionB) const;

    const CKRString& GetName() const { return m_strName; }
    bool SetName(const CKRString& strName);
    const CKRString& GetFilename() const { return m_strFilename; }
    bool SetFilename(const CKRString& strFilename);
    const CKRString& GetProductDirectory() const { return m_strDirectory; }
    bool SetProductDirectory(const CKRString& strDirectory);
    CKRString GetFullProductFilename() const;
    const ReleaseList& GetReleases() const { return m_vecReleases; }

    std::shared_ptr<CRelease> GetRelease(const CQMVersion& objVersion) const;
    std::shared_ptr<CRelease> GetNewestRelease() const;
    // The playable of that hash from the highest release version that holds it.
    std::shared_ptr<CPlayable> GetPlayableByHash(const CKRString& strHash) const;
    bool GetAllPlayables(PlayableList& rVecPlayables) const;
    std::shared_ptr<CLayer> GetLayerByHash(const CKRString& strHash) const;
    std::shared_ptr<CLayer> GetLayer(const CKRString& strLayerName) const;
    bool ContainsSavePlayables() const;
    bool ContainsOnlySavePlayables() const;

    bool AddRelease(const std::shared_ptr<CRelease>& spRelease);
    bool RemoveRelease(const std::shared_ptr<CRelease>& spRelease);
    bool AddLayer(const std::shared_ptr<CLayer>& spLayer);
    // Re-keys a layer whose content changed.
    bool UpdateLayerHash(const CKRString& strNewHash, const std::shared_ptr<CLayer>& spLayer);
    bool ClearProduct();

    // Reads one save of the product's saves folder into the product.
    bool LoadSavePlayableFromHash(const CKRString& strHash);

private:
    CProduct() = default;
    template <typename _Test>
    bool AnyPlayable(bool bAll, _Test test) const;

    CKRString m_strFilename;
    CKRString m_strDirectory;
    bool m_bIsLoaded = false;
    bool m_bSavesLoaded = false;
    bool m_bModsLoaded = false;
    CKRString m_strName;
    ReleaseList m_vecReleases;
    std::map<CQMVersion, std::shared_ptr<CRelease>> m_mapReleases;
    std::unordered_map<CKRString, std::shared_ptr<CLayer>> m_mapLayers;
};
