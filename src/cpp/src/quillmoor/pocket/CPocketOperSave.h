#pragma once
// The save of a pocket's server, carried out on the pocket's operation queue one step per turn:
// the extension writes the save into a new folder, then the strategy of the saves location
// turns that folder into a layer of a new save playable and stores it. A failed save is packed
// into "QuillmoorSaveFail.dat" in the documents folder.

#include "krcommon/CKRString.h"
#include "krcommon/CRefPtr.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/model/PlayableType.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketDesc.h"
#include "quillmoor/services/CQuillmoorOperation.h"
#include "quillmoor/services/LockAttemptResult.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>

class CLayer;
class CNamedLayer;
class CPlayable;
class CProduct;
class CRelease;
class CSavePlayableDesc;

class CPocketOperSave : public CQuillmoorOperation
{
public:
    // A new save operation for the pocket, or null. The caller queues it and gives up its hold.
    static CPocketOperSave* Create(const CRefPtr<CPocket>& spPocket, PlayableType eSaveType,
                                   const CKRString& strSaveName, const CKRString& strSaveDesc, std::int32_t nSaveID,
                                   std::int32_t nMaxAutoSaves);

    // The plug-in keeps its saves beside its product only: every saves location then makes the
    // product-sub-directory strategy. Fixed once at start-up by the process settings
    // (CProcessSettings); off (the librarian's choice by location) by default.
    static bool IsProductSubDirectoryOnly();

    bool Perform() override;
    void MarkFinished() override;
    void MarkFailed() override;

    // The save is given up: its next turn hands the game's save handle back and fails it, so
    // nothing more is asked of the game and nothing lands among the saves. Its folder stays, as
    // the game may still be writing into it, until RescueGivenUpSave. Any thread.
    void Abandon() { m_bAbandoned.store(true); }
    // Once the game server has stopped (or was given up on): what a given-up save's game wrote
    // goes where a failed save's files go, and its folder is removed. True, doing nothing, for a
    // save not given up.
    bool RescueGivenUpSave();

    // Results for the creator, read once the status is finished.
    const CKRString& GetNewPlayableHash() const { return m_strNewPlayableHash; }
    const CKRString& GetNewPlayablePath() const { return m_strNewPlayablePath; }
    const CKRString& GetTempSaveLayer() const { return m_strTempSaveLayer; }

    // A pocket descriptor written for each save of the default write step, with the template's
    // product, options and parts; both are set together, before saves are queued. An empty
    // name or template turns it off.
    static void SetQPDSave(const CKRString& strQPDSaveName, const CRefPtr<CPocketDesc>& spPocketDesc);
    static CKRString ms_strQPDSaveName;
    static CRefPtr<CPocketDesc> ms_spPocketDesc;

    // A new "temp_save_layer_%lld" folder below the base folder (made when missing); false after
    // MAX_RANDOM_DIR_ATTEMPTS attempts.
    static bool GenerateRandomSaveLayerDir(const CKRString& strBaseDir, CKRString& rStrLayerDir);
    static constexpr int MAX_RANDOM_DIR_ATTEMPTS = 100;
    // Name candidates of the user-directory strategy tried at most.
    static constexpr int MAX_SAVE_NAME_CANDIDATES = 1000;

    // The documents folder, made when missing.
    static bool GetFailedSaveDirectory(CKRString& rStrOutputDir);
    static constexpr const char* FAILED_SAVE_FILENAME = "QuillmoorSaveFail.dat";

    // Test seam: the UTC clock the version text of a new save reads; null restores the system's.
    using VersionClock = boost::posix_time::ptime (*)();
    static void SetVersionClock(VersionClock pfnClock);
    // The current UTC time in ISO basic form, with ".ffffff" when the microseconds are not 0.
    static CKRString MakeVersionText();

protected:
    CPocketOperSave(const CRefPtr<CPocket>& spPocket, PlayableType eSaveType, const CKRString& strSaveName,
                    const CKRString& strSaveDesc, std::int32_t nSaveID, std::int32_t nMaxAutoSaves);
    ~CPocketOperSave() override;

    virtual bool GenerateSaveLayerDir(CKRString& rStrTempSaveLayer) = 0;
    // The default write step: a new playable in the loaded product, written with its saves.
    virtual bool WriteSavePlayable();
    // The four operations of the default write step. Only the strategy that keeps that step
    // gives them; for the others they log "Shouldn't be getting called in this save pocket
    // operation." and fail.
    virtual LockAttemptResult LoadProductForWritingSave(const CKRString& strProductFile,
                                                        std::shared_ptr<CProduct>& rspProduct);
    virtual std::shared_ptr<CLayer> CreateLayer(const CKRString& strLayerDir);
    virtual bool GeneratePlayableName(const std::shared_ptr<CPlayable>& spSavedFromPlayable,
                                      const CKRString& strSaveName, CKRString& rStrName);
    virtual bool WriteSavesToDisk(const std::shared_ptr<CProduct>& spProduct);

    bool StartSaving();
    bool RemoveOldAutoSaves(const std::shared_ptr<CRelease>& spRelease, const std::shared_ptr<CPlayable>& spPlayable);
    bool WriteQPDFile();
    bool ExportFailedSave();
    // A random folder in "<content>/.TempSaveLayers", the content folder being the one above the
    // product's folder.
    bool GenerateSaveLayerDirInContentDir(CKRString& rStrLayerDir);
    // Each folder from the content folder (the one above the product's folder) down to this one
    // must be a real folder or not there yet, so that nothing a save writes, moves or removes
    // lands behind a symbolic link; false after a level-1 line naming the first that is not. A
    // folder outside the content folder is not looked at.
    bool AreSaveFoldersReal(const krpath& pathFolder) const;
    // The user-directory strategy's folder: the save name cut at its first "~", made friendly.
    bool GenerateSaveLayerDirFromSaveName(CKRString& rStrLayerDir);
    // The description of the new save that three strategies hand on; the running playable of
    // the product loaded with those flags comes back too.
    bool MakeSavePlayableDesc(unsigned int uiLoadFlags, const char* szLoadCall, CSavePlayableDesc& rDesc,
                              std::shared_ptr<CPlayable>& rspPlayable);
    // That description, and the written folder made into a layer named by its hash.
    bool MakeSaveDescAndLayer(unsigned int uiLoadFlags, const char* szLoadCall, CSavePlayableDesc& rDesc,
                              std::shared_ptr<CPlayable>& rspPlayable, std::shared_ptr<CNamedLayer>& rspNamedLayer);
    // The pocket's playable in the product, with its release.
    bool GetRunningPlayable(const std::shared_ptr<CProduct>& spProduct, std::shared_ptr<CPlayable>& rspPlayable,
                            std::shared_ptr<CRelease>& rspRelease);

    CRefPtr<CPocket> m_spPocket;
    PlayableType m_eSaveType;
    CKRString m_strSaveName;
    CKRString m_strSaveDesc;
    std::int32_t m_nSaveID;
    std::int32_t m_nMaxAutoSaves;
    std::int32_t m_nSaveState = 0;
    void* m_pSaveOperation = nullptr;
    CKRString m_strTempSaveLayer;
    CKRString m_strParams;
    std::unordered_set<CKRString> m_setLayerDirsToKeep;
    CKRString m_strNewPlayableHash;
    CKRString m_strNewPlayablePath;
    std::shared_ptr<CPlayable> m_spNewPlayable;

private:
    std::atomic<bool> m_bAbandoned {false};

    bool NotifySaveFinished(std::int32_t eResult, const char* szCall);
    void FinishGivenUpOperation();
};
