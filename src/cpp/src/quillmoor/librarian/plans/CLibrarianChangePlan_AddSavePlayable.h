#pragma once
// The plan that adds a save to a product as a new playable with its own layer: the folder a game
// session wrote its save into becomes a layer, moves under a WRITE lock into the product folder
// under the layer's name, and a product holding the new save playable joins the product's
// metadata and is written beside it. Needs no authorization. Main loop only.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CSavePlayableDesc.h"

#include <memory>

class CLayer;
class CLibrarianLayerLock;
class CNamedLayer;

class CLibrarianChangePlan_AddSavePlayable final : public CLibrarianChangePlan
{
public:
    // The folder below the product folder's parent that game sessions write their saves into.
    static constexpr const char SZ_TEMP_SAVE_LAYERS_DIR[] = ".TempSaveLayers";
    static constexpr const char SZ_SAVE_PLAYABLE_FILE_FORMAT[] = "save-playable-%s.xml";

    // Empty without a librarian or when the descriptor's product cannot be loaded.
    static std::shared_ptr<CLibrarianChangePlan_AddSavePlayable> Create(IChangePlanHost* pLibrarian,
                                                                        const CSavePlayableDesc& rSavePlayableDesc);

    // Whether a save folder named by a request may be read, moved and removed: an absolute path
    // without "." or ".." parts naming a real folder (no symbolic link) directly inside the
    // save-layers folder of the folder that holds the product folder, with nothing below it but
    // regular files and real folders. False after a level-1 line naming the folder otherwise.
    static bool IsUsableSaveLayerDir(const CKRString& rStrSaveLayerDir, const CKRString& rStrProductDir);

    // One step per main-loop pass; false sends the plan to ERROR.
    bool Execute() override;
    // Drops the layer, both folders and the lock; the descriptor stays, so the next pass starts over.
    void Reset() override;

    // Puts the new playable's hash and file path into the status.
    bool SetNewPlayableInfo(const CKRString& rStrNewPlayableHash, const CKRString& rStrNewPlayablePath);

private:
    CLibrarianChangePlan_AddSavePlayable(IChangePlanHost* pLibrarian, const CSavePlayableDesc& rDesc);

    bool CreateLayer();
    // The destination already exists, or the WRITE lock on the new layer is granted.
    bool IsLayerLocked() const;
    bool AcquireLock();
    bool AddSavePlayable();
    bool ReleaseLock();
    // Moves the save folder to the destination, or removes it when the destination exists already.
    bool PlaceLayerDir();

    CSavePlayableDesc m_objDesc;
    std::shared_ptr<CLayer> m_spLayer;
    std::shared_ptr<CNamedLayer> m_spNamedLayer;
    CKRString m_strTempLayerDir;
    CKRString m_strDestLayerDir;
    std::shared_ptr<CLibrarianLayerLock> m_spLayerLock;
};
