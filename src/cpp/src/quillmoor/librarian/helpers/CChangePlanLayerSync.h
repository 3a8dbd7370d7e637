#pragma once
// Brings one installed layer in line with the warehouse's description under a write lock:
// removes the extra files on the plan's operation queue, installs every missing chunk, then
// rewrites the layer's chunks.xml, reloads the installed layer from it and deletes the folder
// the archives were downloaded into. A layer that is installed already is first only given its
// archives, beside the folder it will have; it is taken over and changed once every archive the
// plan needs is on disk, so a download that fails leaves it whole. Stepped once per pass on the
// librarian's main thread.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/layers/CLibrarianOperRemoveExtraLayerFiles.h"
#include "quillmoor/services/COwnerHandle.h"

#include <memory>
#include <unordered_set>

class CChangePlanChunkInstall;
class CLibrarianChangePlan;
class CLibrarianLayerLock;

inline constexpr const char SZ_CHUNK_ARCHIVES_DIR_SUFFIX[] = "-archives";
inline constexpr const char SZ_LOCAL_ARCHIVES_DIR[] = "archives";

class CChangePlanLayerSync
{
public:
    // Empties the installed layer's chunk list in memory; the chunk installs add each chunk back.
    // With bTakeOverLater, for an installed layer not yet taken over, nothing changes until
    // TakeOver; the archives are fetched meanwhile. Empty on failure.
    static std::shared_ptr<CChangePlanLayerSync> Create(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock,
                                                        const CKRString& rStrContentSrcDir,
                                                        bool bTakeOverLater = false);

    CChangePlanLayerSync(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock, const CKRString& rStrArchivesDir)
        : m_spLayerLock(spLayerLock), m_strChunkArchivesDir(rStrArchivesDir)
    {
    }
    CChangePlanLayerSync(const CChangePlanLayerSync&) = delete;
    CChangePlanLayerSync& operator=(const CChangePlanLayerSync&) = delete;

    // One step; false on failure.
    bool Execute(CLibrarianChangePlan* pChangePlan);
    bool IsFinished() const { return m_bIsFinished; }
    // Waits for TakeOver: the layer is as installed, only its archives are fetched.
    bool IsTakeOverPending() const { return m_bTakeOverPending; }
    // Every archive of the layer's missing chunks is whole on disk or unpacked already.
    bool AreArchivesOnDisk() const;
    // The installed layer leaves product.xml, takes the new hash's folder name and an empty chunk
    // list; then its extra files go and its chunks are unpacked.
    bool TakeOver(CLibrarianChangePlan* pChangePlan);
    const CKRString& GetChunkArchivesDir() const { return m_strChunkArchivesDir; }

private:
    bool StartRemovingExtraFiles(CLibrarianChangePlan* pChangePlan);
    bool CreateChunkInstalls();
    // False on failure; rbAllInstalled tells whether every chunk install has finished.
    bool StepChunkInstalls(CLibrarianChangePlan* pChangePlan, bool& rbAllInstalled);
    // False on failure; rbRemoved tells whether the extra files are gone.
    bool CheckExtraFilesRemoved(bool& rbRemoved) const;
    bool FinishLayer(CLibrarianChangePlan* pChangePlan);

    std::shared_ptr<CLibrarianLayerLock> m_spLayerLock;
    CKRString m_strChunkArchivesDir;
    std::unordered_set<std::shared_ptr<CChangePlanChunkInstall>> m_setChunkInstalls;
    COwnerHandle<CLibrarianOperRemoveExtraLayerFiles> m_pOperRemoveExtraFiles;
    bool m_bTakeOverPending = false;
    bool m_bIsFinished = false;
    // The layer folder was not there when the sync began: everything in it is this plan's.
    bool m_bNewLayerDir = false;
};
