#pragma once
// One version of a product: its playables, the named layers that make up its content, its
// localised texts and the path of its game extension inside its layers. A named layer's
// layer is registered in the product's layer table, shared by hash.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CQMVersion.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CLayer;
class CNamedLayer;
class CPlayable;
class CPlayableRef;
class CProduct;
class CValidationReport;

class CRelease : public std::enable_shared_from_this<CRelease>
{
public:
    using PlayableList = std::vector<std::shared_ptr<CPlayable>>;
    using NamedLayerList = std::vector<std::shared_ptr<CNamedLayer>>;
    using LocaleMap = std::unordered_map<CKRString, CKRString>;

    static std::shared_ptr<CRelease> Create(const CQMVersion& objVersion, bool bUpdating,
                                            const std::shared_ptr<CProduct>& spProduct);
    static std::shared_ptr<CRelease> Create(const CQMVersion& objVersion, const CKRString& strExtension,
                                            bool bUpdating, const std::shared_ptr<CProduct>& spProduct);

    std::shared_ptr<CProduct> GetProduct() const;
    const CQMVersion& GetVersion() const { return m_objVersion; }
    // Only while the release is out of its product, which files its releases by version.
    void SetVersion(const CQMVersion& objVersion) { m_objVersion = objVersion; }
    const CKRString& GetExtension() const { return m_strExtension; }
    bool IsUpdating() const { return m_bUpdating; }
    const PlayableList& GetPlayables() const { return m_vecPlayables; }
    const NamedLayerList& GetLayers() const { return m_vecNamedLayers; }
    const LocaleMap& GetLocales() const { return m_mapLocales; }

    std::shared_ptr<CPlayable> GetPlayableByHash(const CKRString& strHash) const;
    bool AddPlayable(const std::shared_ptr<CPlayable>& spPlayable);
    // Removes the first playable of the same name, type and version.
    bool RemovePlayable(const std::shared_ptr<CPlayable>& spPlayable);
    // Removes the playable and deletes the layers only it uses.
    bool UninstallPlayable(const std::shared_ptr<CPlayable>& spPlayable);
    // The same for the playable the reference finds in the product.
    bool UninstallPlayable(const std::shared_ptr<CPlayableRef>& spPlayableRef);
    bool UpdatePlayables(const PlayableList& vecPlayables);
    bool ResolveSavedFromPlayables();
    bool ContainsOnlySavePlayables() const;

    std::shared_ptr<CNamedLayer> GetNamedLayer(const CKRString& strName) const;
    bool HasNamedLayer(const CKRString& strName) const;
    std::shared_ptr<CNamedLayer> GetNamedLayerByHash(const CKRString& strHash) const;
    std::shared_ptr<CLayer> GetLayer(const CKRString& strName) const;
    std::shared_ptr<CLayer> GetLayerByHash(const CKRString& strHash) const;
    // How many playables use each named layer.
    bool GetLayerUseCounts(std::map<std::shared_ptr<CNamedLayer>, int>& rMapCounts) const;
    bool AddLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer);
    bool RemoveLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer);
    // Removes the named layer and deletes its chunks and folder.
    bool UninstallLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer);
    bool UpdateLayers(const NamedLayerList& vecNamedLayers);

    bool GetLocale(const CKRString& strKey, CKRString& rStrText) const;
    bool AddLocale(const CKRString& strKey, const CKRString& strText);
    bool RemoveLocale(const CKRString& strKey);
    bool UpdateLocales(const LocaleMap& mapLocales);
    bool SetExtension(const CKRString& strExtension, bool bForce);
    // Merges another description of the same release into this one.
    bool UpdateRelease(const std::shared_ptr<CRelease>& spRelease);
    bool Validate(CValidationReport& rOutput) const;

    // Clears the links between its playables as it lets go of them.
    ~CRelease();

private:
    CRelease() = default;

    std::weak_ptr<CProduct> m_wpProduct;
    CQMVersion m_objVersion;
    CKRString m_strExtension;
    PlayableList m_vecPlayables;
    NamedLayerList m_vecNamedLayers;
    std::unordered_map<CKRString, std::shared_ptr<CNamedLayer>> m_mapNamedLayers;
    LocaleMap m_mapLocales;
    bool m_bUpdating = false;
};
