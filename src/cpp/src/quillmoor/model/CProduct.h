#pragma once
// The root of the content model: one product as it lies in one product folder, with its
// releases by version and the table of its layers by hash, which the named layers of every
// release and playable share.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/services/LockAttemptResult.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CContentLocator;
class CLayer;
class CNamedLayer;
class CNamedMutex;
class CReaderWriterLock;
class CPlayable;
class CRelease;
class CSavePlayableDesc;

class CProduct : public std::enable_shared_from_this<CProduct>
{
public:
    using ReleaseList = std::vector<std::shared_ptr<CRelease>>;
    using PlayableList = std::vector<std::shared_ptr<CPlayable>>;

    // What LoadProduct reads besides the product file.
    enum LoadFlags
    {
        LOAD_SAVES = 1,
        LOAD_MODS = 2,
        // A missing or unreadable product file, or failing mods or saves, still loads.
        LOAD_CONTINUE_ON_ERROR = 4,
    };

    // Where save playables live; 4 until a program decides otherwise. 0, 1 and 3: saves are
    // not loaded into products; SAVES_IN_USER_DIR: one save_playable.xml folder each in the
    // user's saves folder; 4 and 5: one product_save.xml folder each in "<product>/.savelayers".
    static int ms_eSavesLocation;
    enum SavesLocation
    {
        SAVES_IN_USER_DIR = 2,
        // Where saves live until a program decides otherwise.
        DEFAULT_SAVES_LOCATION = 4,
    };
    static const char* const SAVE_LAYERS_DIRNAME; // ".savelayers"
    // Saves are not loaded into products (0, 1, 3).
    static bool AreSavesNotLoaded();
    // Saves live in the product folder (4, 5).
    static bool AreSavesInProductDir();
    // Either of the two: saves loaded into a product may be written with its product file.
    static bool AreSavesInProductFile() { return AreSavesNotLoaded() || AreSavesInProductDir(); }

    static const char* const PRODUCT_FILENAME; // "product.xml"

    // Never set by this system: without a semaphore and without writing the product file.
    static bool ms_bEmbeddedMode;

    static std::shared_ptr<CProduct> Create();
    // A product for the product file at the path, which need not exist yet.
    static std::shared_ptr<CProduct> CreateFromFile(const CKRString& strPath);
    static std::shared_ptr<CProduct> CreateFromContentDir(const CContentLocator& rObjContentLocator,
                                                          const CKRString& rStrProductName);
    static std::shared_ptr<CProduct> CreateFromSystemContentDir(const CKRString& rStrProductName);
    // An in-memory product with one release holding one new save playable: the saved layer
    // first, then the running playable's layers whose folders the save keeps.
    static std::shared_ptr<CProduct> CreateSavePlayableProduct(const CSavePlayableDesc& rSaveDesc,
                                                               const std::shared_ptr<CPlayable>& spRunningPlayable,
                                                               const std::shared_ptr<CNamedLayer>& spSavedLayer,
                                                               CKRString* pNewPlayableHash);
    ~CProduct();

    static bool GetProductFile(const CContentLocator& rObjContentLocator, const CKRString& rStrProductName,
                               CKRString& rStrFilename);
    static bool GetSystemProductFile(const CKRString& rStrProductName, CKRString& rStrFilename);
    // Never creates a folder.
    static bool GetSystemProductDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory);
    static bool UnSetSystemProductDirectory(const CKRString& rStrProductName);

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
    const std::unordered_map<CKRString, std::shared_ptr<CLayer>>& GetLayers() const { return m_mapLayers; }
    std::shared_ptr<CLayer> GetLayer(const CKRString& strLayerName) const;
    bool ContainsSavePlayables() const;
    bool ContainsOnlySavePlayables() const;

    bool AddRelease(const std::shared_ptr<CRelease>& spRelease);
    bool RemoveRelease(const std::shared_ptr<CRelease>& spRelease);
    bool AddLayer(const std::shared_ptr<CLayer>& spLayer);
    // Re-keys a layer whose content changed.
    bool UpdateLayerHash(const CKRString& strNewHash, const std::shared_ptr<CLayer>& spLayer);
    bool ClearProduct();

    // The product's named semaphore, one per product file whatever the case of its path.
    bool InitializeMutex();
    CNamedMutex* GetProductMutex() const { return m_pProductMutex.get(); }

    // The write lock on the product file, held until UnlockProductFile or destruction.
    LockAttemptResult LockProductFile();
    bool UnlockProductFile();
    bool IsFileLocked() const { return m_pvFileLock != nullptr; }
    bool HasWriteLock() const;

    // Loads the product file once, then its mods and its saves as the flags ask. The named
    // semaphore is held while the file is parsed.
    bool LoadProduct(unsigned int uiFlags);
    // The write lock, then the load: locked and loaded, busy, or an error. A failed load
    // keeps the lock.
    LockAttemptResult LockAndLoadProduct(unsigned int uiFlags);
    // Replaces product.xml from the product in memory; needs the write lock.
    bool WriteProductFile();

    bool LoadSaves();
    bool LoadMods();
    // Reads one save of the product's saves folder into the product.
    bool LoadSavePlayableFromHash(const CKRString& rStrPlayableHash);
    // Writes the save playables into the user's saves folder (SAVES_IN_USER_DIR only).
    bool WriteSaves();
    // Fills the chunk lists of the product's layers from a layers document.
    bool LoadLayersFile(const CKRString& rStrLayersFile);

    bool IsLoaded() const { return m_bIsLoaded; }
    bool AreSavesLoaded() const { return m_bSavesLoaded; }
    bool AreModsLoaded() const { return m_bModsLoaded; }

    bool GetSavesDirectory(CKRString& rStrDirectory) const;
    bool GetModsDirectory(CKRString& rStrDirectory) const;
    // The saves folder of a product file by the saves location; nothing is created.
    static bool GetSavesDirectory(const CKRString& rStrProductFile, const CKRString& rStrProductName,
                                  CKRString& rStrDirectory);
    // "<user data folder>/<product name>/Saves" (or "Mods") unless the product has an override.
    static bool GetUserSavesDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory);
    static bool GetUserModsDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory);
    static bool GetModsDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory);

private:
    // The per-product overrides of those two folders, set through the process settings.
    friend class CProcessSettings;
    static void SetUserSavesDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory);
    static void SetUserModsDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory);

    CProduct() = default;
    // Parses the product file under the named semaphore. Unless strict, a failed parse
    // leaves an empty product.
    bool ParseProductFileLocked(const CKRString& strProductFilename, bool bStrict);
    template <typename _Test>
    bool AnyPlayable(bool bAll, _Test test) const;

    CKRString m_strFilename;
    CKRString m_strDirectory;
    bool m_bIsLoaded = false;
    bool m_bSavesLoaded = false;
    bool m_bModsLoaded = false;
    std::unique_ptr<CReaderWriterLock> m_pvFileLock;
    CKRString m_strName;
    ReleaseList m_vecReleases;
    std::map<CQMVersion, std::shared_ptr<CRelease>> m_mapReleases;
    std::unordered_map<CKRString, std::shared_ptr<CLayer>> m_mapLayers;
    std::unique_ptr<CNamedMutex> m_pProductMutex;
};
