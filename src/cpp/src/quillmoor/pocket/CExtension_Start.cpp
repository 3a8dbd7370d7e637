// Starting clients and servers: the playable record, the handle record and the address a
// client connects to.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/CPocketServerData.h"
#include "quillmoor/pocket/internal/ExtensionCalls.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A playable record with the texts it points at; everything goes when it goes.
struct CPlayableRecord2 : QX2Playable
{
    // Owns the converted texts in a fixed order: the layer folders, then the parameters, then the
    // locale.
    std::vector<std::string> vecTexts;
    // Pointers into vecTexts for the record's folder array. They stay valid only while vecTexts is
    // left unchanged.
    std::vector<QM2Char*> vecLayerDirs;
};

struct CPlayableRecord : QXPlayable
{
    // The generation 1 counterpart, holding the UTF-16 copies made by GetWide.
    std::vector<std::u16string> vecTexts;
    std::vector<QMChar*> vecLayerDirs;
};

// Fills a playable record from the launch data, the texts converted by pfConvert.
template <class TRecord, class TConvert>
bool FillPlayable(const std::shared_ptr<CPocketLaunchData>& pLaunchData, TRecord& rPlayable, TConvert pfConvert)
{
    if (KR_HANDED_IN_NULL(pLaunchData))
        return false;
    // All texts are appended before any pointer is taken, because a push_back may reallocate
    // vecTexts and move the strings, changing what data() returns.
    for (const CKRString& strDir : pLaunchData->GetLayerDirs())
        rPlayable.vecTexts.push_back(pfConvert(strDir));
    rPlayable.vecTexts.push_back(pfConvert(pLaunchData->GetParameters()));
    rPlayable.vecTexts.push_back(pfConvert(pLaunchData->GetLocale()));
    const std::size_t nDirs = pLaunchData->GetLayerDirs().size();
    for (std::size_t i = 0; i < nDirs; ++i)
        rPlayable.vecLayerDirs.push_back(rPlayable.vecTexts[i].data());
    rPlayable.m_nLayerDirs = static_cast<std::uint32_t>(nDirs);
    rPlayable.m_aszLayerDirs = rPlayable.vecLayerDirs.data();
    // With two layer folders, vecTexts holds dir0, dir1, parameters, locale, so nDirs 2 picks the
    // parameters at index 2 and the locale at index 3.
    rPlayable.m_szParameters = rPlayable.vecTexts[nDirs].data();
    rPlayable.m_szLocale = rPlayable.vecTexts[nDirs + 1].data();
    return true;
}

bool HelperQM2_AllocPlayable(const std::shared_ptr<CPocketLaunchData>& pLaunchData, CPlayableRecord2& rPlayable)
{
    return FillPlayable(pLaunchData, rPlayable, [](const CKRString& str) { return str.ToStdString(); });
}

bool Helper_AllocPlayable(const std::shared_ptr<CPocketLaunchData>& pLaunchData, CPlayableRecord& rPlayable)
{
    return FillPlayable(pLaunchData, rPlayable, [](const CKRString& str) { return str.GetWide(); });
}

// A handle record with the pocket in its first field.
HandleRecordPtr NewHandle(CPocket* pPocket)
{
    // calloc zeroes the record, so every field except the pocket starts at zero. An allocation
    // failure returns an empty pointer. GetSaveResults later reads the pocket back from this
    // field.
    HandleRecordPtr spRecord(static_cast<QXHandleRecord*>(std::calloc(1, sizeof(QXHandleRecord))));
    if (spRecord)
        spRecord->m_pvPocket = pPocket;
    return spRecord;
}

} // namespace

// The address a client connects to: the pocket's connect address; else its server address, or,
// when the pocket runs its own server, the address that server reports once it runs.
bool CExtension::WaitForOwnServer(CPocket* pPocket, CKRString& rStrConnectToAddress, int nPollMilliseconds)
{
    // A set connect address is used outright, and no server is waited for.
    if (!pPocket->GetConnectAddress().empty())
    {
        rStrConnectToAddress = pPocket->GetConnectAddress();
        return true;
    }
    rStrConnectToAddress = pPocket->GetServerAddress();
    // Without its own server, the pocket's server address is used as it stands.
    if (!pPocket->HasServer())
        return true;
    // Polls every nPollMilliseconds until the status is QX_STATUS_RUNNING. StartClient polls at 50
    // ms and StartHeadlessClient at 100 ms.
    for (int nStatus = pPocket->GetServerStatus(); nStatus != QX_STATUS_RUNNING; nStatus = pPocket->GetServerStatus())
    {
        // A server that stopped, or that cannot be asked, will never run.
        if (nStatus == QX_STATUS_STOPPED || nStatus == QX_STATUS_NONE)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "The pocket's server ended with status %d before it ran.", nStatus);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(nPollMilliseconds));
    }
    // Once the server runs, the address it reports replaces the configured one unless that address
    // is empty.
    CPocketServerData objServerData;
    if (KR_CALL_FAILED(pPocket->GetServerData(objServerData)))
        return false;
    if (!objServerData.m_strAddress.empty())
        rStrConnectToAddress = objServerData.m_strAddress;
    return true;
}

// Returns the new client handle, owned by the caller from then on, or null. Generation 2 is used
// whenever its table is loaded. Otherwise the newest generation 1 entry present is chosen: V8,
// then V3, then the original.
void* CExtension::StartClient(CPocket* pPocket, const CKRString& rStrUserID, const QXClientResolution& rResolution,
                              std::uint32_t pvRenderParent)
{
    if (KR_HANDED_IN_NULL(pPocket))
        return nullptr;
    if (!HasTables())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Extension didn't have a StartClient function.");
        return nullptr;
    }
    std::shared_ptr<CPocketLaunchData> pLaunchData = pPocket->GetClientLaunchData();
    if (KR_IS_NULL(pLaunchData))
        return nullptr;
    CKRString strConnectToAddress;
    if (!WaitForOwnServer(pPocket, strConnectToAddress, 50))
        return nullptr;
    const CKRString& rStrPocketID = pPocket->GetPocketId();
    // The resolution is copied so the caller's const value is never handed over behind a writable
    // pointer.
    QXClientResolution objClientResolution = rResolution;

    if (m_pQX2Funcs)
    {
        if (!m_pQX2Funcs->QX2_StartClient)
            return nullptr;
        // The playable record and its texts live only in this frame, until the start call returns.
        CPlayableRecord2 objPlayable2{};
        if (KR_CALL_FAILED(HelperQM2_AllocPlayable(pLaunchData, objPlayable2)))
            return nullptr;
        HandleRecordPtr spClient = NewHandle(pPocket);
        if (KR_CREATION_FAILED(spClient))
            return nullptr;
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_StartClient(spClient.get(), &objPlayable2, strConnectToAddress.c_str(),
                                                        rStrPocketID.c_str(), rStrUserID.c_str(), &objClientResolution,
                                                        pvRenderParent)))
            return nullptr;
        // On success, ownership leaves spClient. On any earlier return, spClient still owns the
        // handle and disposes of it.
        return spClient.release();
    }
    if (!m_pQXFuncs->QX_StartClientV8 && !m_pQXFuncs->QX_StartClientV3 && !m_pQXFuncs->QX_StartClient)
        return nullptr;
    CPlayableRecord objPlayable{};
    if (KR_CALL_FAILED(Helper_AllocPlayable(pLaunchData, objPlayable)))
        return nullptr;
    HandleRecordPtr spClient = NewHandle(pPocket);
    if (KR_CREATION_FAILED(spClient))
        return nullptr;
    if (m_pQXFuncs->QX_StartClientV8)
    {
        if (KR_CALL_FAILED(m_pQXFuncs->QX_StartClientV8(spClient.get(), &objPlayable,
                                                        strConnectToAddress.GetWide().c_str(),
                                                        rStrPocketID.GetWide().c_str(), rStrUserID.GetWide().c_str(),
                                                        &objClientResolution, pvRenderParent)))
            return nullptr;
    }
    else if (m_pQXFuncs->QX_StartClientV3)
    {
        // Neither V3 nor the original entry takes a pocket ID.
        if (KR_CALL_FAILED(m_pQXFuncs->QX_StartClientV3(spClient.get(), &objPlayable,
                                                        strConnectToAddress.GetWide().c_str(),
                                                        rStrUserID.GetWide().c_str(), &objClientResolution,
                                                        pvRenderParent)))
            return nullptr;
    }
    else
    {
        // Only this path warns about a non-zero refresh rate. The resolution is still passed
        // whole.
        if (objClientResolution.m_nRefreshRate != 0)
            KR_LOG(QUILLMOOR, LVL_WARN, "Ignoring refresh rate of %d", objClientResolution.m_nRefreshRate);
        if (KR_CALL_FAILED(m_pQXFuncs->QX_StartClient(spClient.get(), &objPlayable,
                                                      strConnectToAddress.GetWide().c_str(),
                                                      rStrUserID.GetWide().c_str(), &objClientResolution,
                                                      pvRenderParent)))
            return nullptr;
    }
    return spClient.release();
}

void* CExtension::StartHeadlessClient(CPocket* pPocket, const CKRString& rStrClientController,
                                      const CKRString& rStrUserID)
{
    // A headless client needs a user ID. Only generation 2 offers this entry, so a generation 1
    // extension gets null.
    if (KR_HANDED_IN_NULL(pPocket) || KR_IS_FALSE(!rStrUserID.empty()))
        return nullptr;
    if (!m_pQX2Funcs || !m_pQX2Funcs->QX2_StartHeadlessClient)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Extension didn't have a StartHeadlessClient function.");
        return nullptr;
    }
    std::shared_ptr<CPocketLaunchData> pLaunchData = pPocket->GetClientLaunchData();
    if (KR_IS_NULL(pLaunchData))
        return nullptr;
    CKRString strConnectToAddress;
    if (!WaitForOwnServer(pPocket, strConnectToAddress, 100))
        return nullptr;
    const CKRString& rStrPocketID = pPocket->GetPocketId();
    CPlayableRecord2 objPlayable2{};
    if (KR_CALL_FAILED(HelperQM2_AllocPlayable(pLaunchData, objPlayable2)))
        return nullptr;
    HandleRecordPtr spClient = NewHandle(pPocket);
    if (KR_CREATION_FAILED(spClient))
        return nullptr;
    // The controller name is passed as given, alongside the same address, pocket ID and user ID
    // that a windowed client gets.
    if (KR_CALL_FAILED(m_pQX2Funcs->QX2_StartHeadlessClient(spClient.get(), &objPlayable2,
                                                            rStrClientController.c_str(), strConnectToAddress.c_str(),
                                                            rStrPocketID.c_str(), rStrUserID.c_str())))
        return nullptr;
    return spClient.release();
}

// Returns the server handle, which GetSaveResults later casts back to its handle record, or null.
void* CExtension::StartServer(CPocket* pPocket)
{
    if (KR_HANDED_IN_NULL(pPocket) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return nullptr;
    std::shared_ptr<CPocketLaunchData> pLaunchData = pPocket->GetServerLaunchData();
    if (KR_IS_NULL(pLaunchData))
        return nullptr;
    const CKRString& rStrServerAddress = pPocket->GetServerAddress();
    const CKRString& rStrPocketID = pPocket->GetPocketId();
    const bool bHasEntry = m_pQX2Funcs ? m_pQX2Funcs->QX2_StartServer != nullptr
                                       : (m_pQXFuncs->QX_StartServerV8 || m_pQXFuncs->QX_StartServer);
    if (!bHasEntry)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Extension didn't have a StartServer function.");
        return nullptr;
    }
    // Here the handle is made before the playable record. On a failed return, spServer and the
    // record both go out of scope and are released.
    HandleRecordPtr spServer = NewHandle(pPocket);
    if (KR_CREATION_FAILED(spServer))
        return nullptr;
    if (m_pQX2Funcs)
    {
        CPlayableRecord2 objPlayable2{};
        if (KR_CALL_FAILED(HelperQM2_AllocPlayable(pLaunchData, objPlayable2)) ||
            KR_CALL_FAILED(m_pQX2Funcs->QX2_StartServer(spServer.get(), &objPlayable2, rStrServerAddress.c_str(),
                                                        rStrPocketID.c_str())))
            return nullptr;
        return spServer.release();
    }
    CPlayableRecord objPlayable{};
    if (KR_CALL_FAILED(Helper_AllocPlayable(pLaunchData, objPlayable)))
        return nullptr;
    // V8 is preferred and adds the pocket ID. The original entry takes only the server address.
    if (m_pQXFuncs->QX_StartServerV8)
    {
        if (KR_CALL_FAILED(m_pQXFuncs->QX_StartServerV8(spServer.get(), &objPlayable,
                                                        rStrServerAddress.GetWide().c_str(),
                                                        rStrPocketID.GetWide().c_str())))
            return nullptr;
    }
    else if (KR_CALL_FAILED(m_pQXFuncs->QX_StartServer(spServer.get(), &objPlayable,
                                                       rStrServerAddress.GetWide().c_str())))
        return nullptr;
    return spServer.release();
}
