// The launch: the product from the start information's content folder, its playable, the
// operation queue and the pocket, then the game server's start followed pass by pass.

#include "quillmoor/pocketserver/CPocketServer.h"

#include "krcommon/PeerTextForLog.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocketserver/CPocketSaveSuspender_Server.h"
#include "quillmoor/services/CContentLocator.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <chrono>

// Returns true while the game server is starting within its limit, and true once it is running and
// the pocket is marked READY. It returns false on a timeout, on any other server status, or when
// creating the pocket fails.
bool CPocketServer::LaunchPocket()
{
    // CreatePocket runs only while no pocket exists, so later calls just check the status of the
    // server it started.
    if (!GetPocket() && !CreatePocket())
        return false;

    CRefPtr<CPocket> spPocket = GetPocket();
    switch (spPocket->GetServerStatus())
    {
    case QX_STATUS_STARTING:
    {
        // A game server that never comes up fails the launch instead of holding it for ever.
        const std::chrono::milliseconds tdLimit(m_nServerStartLimitMs.load());
        // Elapsed time counts from m_timeServerStarted, set in CreatePocket. With a limit of 30000
        // ms, a call 10 s after the start returns true and keeps waiting. A call after 31 s fails
        // the launch.
        if (GetDisk().Now() - m_timeServerStarted < tdLimit)
            return true;
        KR_LOG(QUILLMOOR, LVL_ERROR, "The game server did not start within %lld ms.",
               static_cast<long long>(tdLimit.count()));
        KR_LOG(QUILLMOOR, LVL_ERROR, "Server failed to start.");
        return false;
    }
    case QX_STATUS_RUNNING:
    {
        // Setting the ID yields an operation that must be finished. When either step fails it is
        // only logged, and the launch still goes on to READY.
        void* pOperSetPocketID = spPocket->SetPocketId(m_objStartInfo.GetPocketID());
        if (!KR_CREATION_FAILED(pOperSetPocketID) &&
            KR_CALL_FAILED_NAMED(spPocket->FinishQXOperation(pOperSetPocketID),
                                 "m_spPocket->FinishQXOperation(pOperSetPocketID)"))
        {
        }
        // READY is set before UpdatePocketInfo, so the published info already takes the branch
        // that includes the pocket's server data.
        if (KR_CALL_FAILED(SetPocketStatus(POCKET_SERVER_STATUS_READY)))
            return false;
        static_cast<void>(KR_CALL_FAILED(UpdatePocketInfo()));
        // The flag is cleared before queuing, so a suspend asked for before the pocket was ready
        // is queued once.
        if (m_bSuspendWhenReady)
        {
            m_bSuspendWhenReady = false;
            static_cast<void>(KR_CALL_FAILED(QueueSuspend()));
        }
        return true;
    }
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Server failed to start.");
        return false;
    }
}

bool CPocketServer::CreatePocket()
{
    // The product name reaches a folder only through the locator's checked path.
    const CContentLocator objLocator(m_objStartInfo.GetContentDir());
    std::shared_ptr<CProduct> spProduct = CProduct::CreateFromContentDir(objLocator, m_objStartInfo.GetProductName());
    if (KR_CREATION_FAILED(spProduct))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Product file: %s", PeerTextForLog(spProduct->GetFullProductFilename().View()).c_str());

    const CKRString& rStrPlayableHash = m_objStartInfo.GetPlayableHash();
    // When saves live in the product folder, the product is loaded without them, and only the
    // requested save is loaded by hash if it is not already there. Otherwise the product is loaded
    // with its saves, so the lookup below can find a save either way.
    if (CProduct::AreSavesInProductDir())
    {
        if (KR_CALL_FAILED_NAMED(spProduct->LoadProduct(0), "spProduct->LoadProduct()"))
            return false;
        if (!spProduct->GetPlayableByHash(rStrPlayableHash))
        {
            KR_LOG(QUILLMOOR, LVL_INFO, "Loading playable by hash: %s",
                   PeerTextForLog(rStrPlayableHash.View()).c_str());
            if (KR_CALL_FAILED(spProduct->LoadSavePlayableFromHash(rStrPlayableHash)))
                return false;
        }
    }
    else if (KR_CALL_FAILED(spProduct->LoadProduct(CProduct::LOAD_SAVES)))
        return false;

    // Both load paths end here. An unknown hash is reported through SendFormattedError, and no
    // pocket is made.
    std::shared_ptr<CPlayable> spPlayable = spProduct->GetPlayableByHash(rStrPlayableHash);
    if (KR_IS_NULL(spPlayable))
    {
        SendFormattedError("Couldn't find playable hash '%s' in product.", rStrPlayableHash.c_str());
        return false;
    }

    CPlayableDesc objDesc;
    if (KR_CALL_FAILED(spPlayable->GetPlayableDesc(objDesc)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "----- Starting Pocket -----");
    KR_LOG(QUILLMOOR, LVL_INFO, "Pocket ID:        %s", PeerTextForLog(m_objStartInfo.GetPocketID().View()).c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Product:          %s", objDesc.GetProduct().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Release:          %s", objDesc.GetRelease().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Owner:   %s", objDesc.GetOwner().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Type:    %s", ToString(objDesc.GetType()));
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Name:    %s", objDesc.GetName().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Version: %s", objDesc.GetVersion().ToString().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable Params:  %s", spPlayable->GetParameters().c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Locale Name:      %s", PeerTextForLog(m_objStartInfo.GetLocale().View()).c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "---------------------------");

    // The queue is replaced under m_mutexPocket, and a local copy is taken so CPocket::Create runs
    // outside the lock.
    std::shared_ptr<CQuillmoorOperationQueue> spOperQueue;
    {
        std::lock_guard<std::mutex> lock(m_mutexPocket);
        m_spOperQueue = CQuillmoorOperationQueue::Create();
        if (KR_CREATION_FAILED(m_spOperQueue))
            return false;
        spOperQueue = m_spOperQueue;
    }
    CRefPtr<CPocket> spPocket =
        CPocket::Create(m_objStartInfo.GetListenHost(), static_cast<unsigned int>(m_objStartInfo.GetListenPort()),
                        spOperQueue, spPlayable, m_spLibrarian, m_objStartInfo.GetLocale());
    if (KR_CREATION_FAILED(spPocket))
        return false;
    // The save suspender is attached before StartServer, so it is in place from the game server's
    // first moment.
    if (KR_CALL_FAILED(spPocket->SetSaveSuspender(m_spPocketSuspender)))
        return false;
    if (KR_CALL_FAILED(spPocket->StartServer()))
        return false;
    // The start time is recorded before m_spPocket is set. The start limit in LaunchPocket is
    // therefore measured from this moment.
    m_timeServerStarted = GetDisk().Now();
    // The pocket is published only after its server has started. On any earlier failure m_spPocket
    // stays empty, and the next LaunchPocket tries CreatePocket again.
    std::lock_guard<std::mutex> lock(m_mutexPocket);
    m_spPocket = spPocket;
    return true;
}
