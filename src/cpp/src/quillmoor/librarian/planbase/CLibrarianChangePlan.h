#pragma once
// The base of the five change plans: the petitions a plan serves and the status they are given,
// the plan's warehouse client and operation queue (made on first use), its librarian product and
// the product description it works towards, lock results turned into status, the proxy's wish for
// credentials, and the time-outs of petitions and of the plan itself. Main loop only.
//
// The destructor is not virtual: every plan's Create puts the object into a shared pointer of its
// own type, which destroys it as that type. It is protected so nobody deletes through the base.

#include "krcommon/CKRString.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/librarian/planbase/IChangePlanHost.h"
#include "quillmoor/librarian/planbase/IPlanPetition.h"
#include "quillmoor/librarian/warehouse/CCWClientSettings.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/services/COwnerHandle.h"

#include <chrono>
#include <memory>
#include <unordered_set>
#include <vector>

class CContentWarehouseClient;
class CLibrarianLayerLock;
class CLibrarianLayerLockSet;
class CLibrarianProduct;
class CProduct;
class CProxyCredentials;
class CQuillmoorOperation;
class CQuillmoorOperationQueue;
class CRelease;

class CLibrarianChangePlan
{
public:
    using Duration = std::chrono::microseconds;

    // The most queues unordered extractions run on, the disk queue included: each holds an
    // archive's buffers, and a disk gains nothing from more writers.
    static constexpr std::size_t UNORDERED_QUEUES_MAX = 8;

    CLibrarianChangePlan(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                         const CKRString& rStrContentSrcDir);
    CLibrarianChangePlan(const CLibrarianChangePlan&) = delete;
    CLibrarianChangePlan& operator=(const CLibrarianChangePlan&) = delete;

    // One step of the plan's work.
    virtual bool Execute();
    // The CProduct::LoadProduct flags the plan loads its librarian product with.
    virtual int GetProductLoadFlags();
    // Drops the helpers' progress so the next Execute starts over.
    virtual void Reset() = 0;

    bool AddPetition(IPlanPetition* pPetition);
    bool RemovePetition(IPlanPetition* pPetition);
    bool UpdateStatusOfPetitions();
    bool IsTimedOut();
    bool ForceTimeOut();

    std::shared_ptr<CContentWarehouseClient> GetCWClient();
    // Ends the work on other threads: the queued operations not yet begun are let go, the
    // download is cut, and the operation under way is waited for. A client or queue asked for
    // afterwards is made anew.
    void StopWork();
    bool NeedsProxyCredentials() const;
    bool UpdateProxyAuthStatus();
    bool SetProxyCredentials(const CProxyCredentials& rProxyCredentials);

    bool LoadLibrarianProduct(const CKRString& rStrProduct);
    bool DoLoadLibrarianProduct(const CKRString& rStrProduct, int nFlags);
    bool SetCWProduct(const std::shared_ptr<CProduct>& spCWProduct);

    // Queues the operation; the caller keeps its hold on it.
    bool QueueDiskOperation(CQuillmoorOperation* pOperation);
    // Queues a chunk extraction that need not wait for the operations queued before it: such
    // extractions take turns between the disk queue and queues of their own, one queue for each
    // core up to UNORDERED_QUEUES_MAX in all, so chunks unpack on every core while the downloads
    // go on.
    bool QueueUnorderedDiskOperation(CQuillmoorOperation* pOperation);
    // The same two for an operation the caller holds by handle; the handle keeps its share.
    template <class TOperation>
    bool QueueDiskOperation(const COwnerHandle<TOperation>& rOperation)
    {
        return QueueDiskOperation(rOperation.Get());
    }
    template <class TOperation>
    bool QueueUnorderedDiskOperation(const COwnerHandle<TOperation>& rOperation)
    {
        return QueueUnorderedDiskOperation(rOperation.Get());
    }

    bool SetStatus(const CChangePlanStatus& rStatus);
    bool SetStatus(ChangeState eState);
    bool UpdateChangeState(ChangeState eState);
    ChangeState GetChangeState() const;
    bool UpdateStatus(const std::shared_ptr<CLibrarianLayerLock>& spLayerLock);
    bool UpdateStatus(const std::shared_ptr<CLibrarianLayerLockSet>& spLayerLockSet);

    bool AuthorizeChangePlan()
    {
        m_bAuthorized = true;
        return true;
    }

    IChangePlanHost* GetLibrarian() const { return m_pLibrarian; }
    const CChangePlanStatus& GetStatus() const { return m_objStatus; }
    CChangePlanStatus& GetStatus() { return m_objStatus; }
    const CKRString& GetContentSrcDir() const { return m_strContentSrcDir; }
    bool IsAuthorized() const { return m_bAuthorized; }
    std::shared_ptr<CLibrarianProduct> GetLibrarianProduct() const { return m_spLibrarianProduct; }
    std::shared_ptr<CProduct> GetCWProduct() const { return m_spCWProduct; }
    const std::unordered_set<IPlanPetition*>& GetPetitions() const { return m_setPetitions; }

    // What the plan's warehouse client is made with: the librarian's, or, for a plan run without
    // one, the defaults without the network stack. Set before the client is first made.
    const CCWClientSettings& GetCWClientSettings() const { return m_objCWClientSettings; }
    void SetCWClientSettings(const CCWClientSettings& rSettings) { m_objCWClientSettings = rSettings; }

protected:
    // Stops the plan's work before any member goes: the download on the client's thread and the
    // operations on the disk queues write into the status's progress through raw pointers.
    ~CLibrarianChangePlan();

private:
    // Logs a change of state; UNKNOWN starts the plan's own work over.
    void NoteStateChange(ChangeState eState);
    bool UpdateStatusOfLockResult(int nLockResult, bool bLockSet);
    // A refusal: blocked by these kinds, or, with none, a plan that starts over.
    bool UpdateStatusBlockedBy(const CChangePlanStatus::LockTypeSet& setBlockedBy);
    // A saves-only release takes the installed version and extension and keeps only its save layers.
    bool MatchSaveReleaseToInstalled(const std::shared_ptr<CProduct>& spCWProduct,
                                     const std::shared_ptr<CRelease>& spRelease);

    // The librarian, through what it gives its plans.
    IChangePlanHost* m_pLibrarian;
    std::unordered_set<IPlanPetition*> m_setPetitions;
    // Declared before the client and the queues: the download and the disk operations write the
    // progress into it from their threads, so it must outlive them even without StopWork.
    CChangePlanStatus m_objStatus;
    IDisk::Clock::time_point m_timeLastPetitionRemoved;
    CCWClientSettings m_objCWClientSettings;
    std::shared_ptr<CContentWarehouseClient> m_spCWClient;
    CKRString m_strCWHost;
    int m_nCWPort;
    std::shared_ptr<CQuillmoorOperationQueue> m_spOperationQueue;
    // The queues beside the disk queue that unordered extractions take turns on.
    std::vector<std::shared_ptr<CQuillmoorOperationQueue>> m_vecUnorderedQueues;
    std::size_t m_nNextUnorderedQueue = 0;
    std::shared_ptr<CLibrarianProduct> m_spLibrarianProduct;
    std::shared_ptr<CProduct> m_spCWProduct;
    bool m_bAuthorized = false;
    CKRString m_strContentSrcDir;
};
