/*
 * Declares the reference-counted bridge between the host and an extension library. Static Create
 * and LoadExtension produce shared objects, the public request methods serve pockets, and the
 * private static QM_ and QM2_ functions are the host entries the extension calls back through. QM_
 * entries serve generation 1 and take UCS-2 QMChar texts; QM2_ entries serve generation 2 and take
 * UTF-8 QM2Char texts. Static registry state is shared by all objects and guarded by one recursive
 * mutex, which Release also takes.
 */
#pragma once
// The host side of one loaded game extension, shared by every pocket that runs the same file
// through a registry by name. It owns the two function tables of its extension's generation,
// turns each pocket request into a call of the newest entry the extension offers, and
// converts texts and records between the host's types and the interface records.

#include "krcommon/CKRString.h"
#include "krcommon/CRefObject.h"
#include "krcommon/CRefPtr.h"
#include "quillmoor/pocket/QuillmoorExtension.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CExtensionLoader;
class CPocket;
class CPocketClientData;
class CPocketLaunchData;
class CPocketServerData;

// Objects are made only through Create and end only through reference release, since construction
// and destruction are private.
class CExtension : public CRefObject
{
public:
    // The registry: one object per name (the file path exactly as given) while it is held.
    static CRefPtr<CExtension> LoadExtension(const CKRString& strName);
    // Builds the tables and runs the init entry; called by the loader.
    static CRefPtr<CExtension> Create(const CKRString& strName, PFN_QX_Init pfInit, PFN_QX_Cleanup pfCleanup);
    // The overload is picked by the entry pointer types, so the loader's choice of symbols fixes
    // the generation.
    static CRefPtr<CExtension> Create(const CKRString& strName, PFN_QX2_Init pfInit, PFN_QX2_Cleanup pfCleanup);

    // The last release is taken under the registry lock, so a load of the same name never
    // finds an object that is being destroyed.
    int Release();

    // The exact registry key, compared in UnloadExtension to find this object's own entry.
    const CKRString& GetName() const { return m_strName; }
    // The tables as the extension sees them (exactly one pair is set).
    QMFuncs* GetQMFuncs() const { return m_pQMFuncs.get(); }
    QXFuncs* GetQXFuncs() const { return m_pQXFuncs.get(); }
    QM2Funcs* GetQM2Funcs() const { return m_pQM2Funcs.get(); }
    QX2Funcs* GetQX2Funcs() const { return m_pQX2Funcs.get(); }

    int GetOperationStatus(void* pvOperation);
    bool FinishOperation(void* pvOperation);

    void* StartClient(CPocket* pPocket, const CKRString& rStrUserID, const QXClientResolution& rResolution,
                      std::uint32_t pvRenderParent);
    void* StartHeadlessClient(CPocket* pPocket, const CKRString& rStrClientController, const CKRString& rStrUserID);
    bool StopClient(void* qxClient);
    bool DestroyClient(void* qxClient);
    int GetClientStatus(void* qxClient);
    bool GetClientData(void* qxClient, CPocketClientData& rClientData);
    bool GetClientAttrValue(void* qxClient, const CKRString& rStrAttrName, CKRString& rStrValue,
                            CKRString& rStrDisplay);
    void* SetClientResolution(void* qxClient, const QXClientResolution& rResolution);
    void* SetClientAttrValue(void* qxClient, const CKRString& rStrAttrName, const CKRString& rStrAttrValue);
    bool HandleInputEvent(void* qxClient, std::int32_t nEventWord1, std::int32_t nEventWord2);
    bool DoClientsSupportOnFrameRendered() const;
    bool SetFrameRenderedCallback(void* qxClient, QXFrameRenderedCallback pfCallback, void* pvUserData);

    void* StartServer(CPocket* pPocket);
    bool StopServer(void* qxServer);
    bool DestroyServer(void* qxServer);
    int GetServerStatus(void* qxServer);
    bool GetServerData(void* qxServer, CPocketServerData& rServerData);
    bool GetServerAttrValue(void* qxServer, const CKRString& rStrAttrName, CKRString& rStrValue,
                            CKRString& rStrDisplay);
    bool GetUserAttrValue(void* qxServer, const CKRString& rStrUserID, const CKRString& rStrAttrName,
                          CKRString& rStrValue, CKRString& rStrDisplay);
    void* Join(void* qxServer, const CKRString& rStrUserName, const CKRString& rStrUserID);
    void* Leave(void* qxServer, const CKRString& rStrUserID);
    void* Save(void* qxServer, const CKRString& rStrSaveLayerDir);
    bool GetSaveResults(void* qxServer, void* pvOperation, CKRString& rStrParameters,
                        std::vector<CKRString>& rVecLayerDirs);
    void* SetServerAttrValue(void* qxServer, const CKRString& rStrAttrName, const CKRString& rStrAttrValue);
    void* SetUserAttrValue(void* qxServer, const CKRString& rStrUserID, const CKRString& rStrAttrName,
                           const CKRString& rStrAttrValue);
    bool NotifySaveFinished(void* qxServer, std::int32_t nSaveID, std::int32_t eResult);
    void* SetPocketId(void* qxServer, const CKRString& rStrPocketID);
    bool GetPocketId(void* qxServer, CKRString& rStrPocketID);

    // The proxy text for a resolved proxy type, host and port, host-allocated; also reached by
    // tests for types the resolver does not give.
    static QM2Char* HelperQM2_ProxyTextFor(std::int32_t nType, const CKRString& strHost, std::int32_t nPort,
                                           const char* szURL);

private:
    // Takes ownership of whichever tables it is given. CreateGeneration passes null for the other
    // generation's pair.
    CExtension(const CKRString& strName, std::unique_ptr<QMFuncs> pQMFuncs, std::unique_ptr<QXFuncs> pQXFuncs,
               std::unique_ptr<QM2Funcs> pQM2Funcs, std::unique_ptr<QX2Funcs> pQX2Funcs);
    // Private so only the reference count can end an object. It calls the stored cleanup and then
    // unregisters.
    ~CExtension() override;

    // Shared body of both Create overloads. THost and TExt are the generation's host and extension
    // tables, and the cleanup entry is stored only after init succeeds.
    template <class TInit, class TCleanup, class THost, class TExt>
    static CRefPtr<CExtension> CreateGeneration(const CKRString& strName, TInit pfInit, TCleanup pfCleanup);
    static std::unique_ptr<QMFuncs> NewHostTable1();
    static std::unique_ptr<QM2Funcs> NewHostTable2();
    // Called from the destructor. It removes the registry entry and the loader's record only when
    // that entry still names this object.
    void UnloadExtension();
    // True when either extension table exists, which holds for every object CreateGeneration
    // returns.
    bool HasTables() const { return m_pQXFuncs || m_pQX2Funcs; }
    bool WaitForOwnServer(CPocket* pPocket, CKRString& rStrConnectToAddress, int nPollMilliseconds);

    // Host functions: the entries of the host tables.
    static void* Helper_AllocStructArray(std::int32_t nCount, std::size_t nElementSize);
    static QMChar* QM_AllocString(void* pvContext, std::int32_t nChars);
    static bool QM_Free(void* pvContext, void* p);
    static QMChar** QM_AllocStringArray(void* pvContext, std::int32_t nCount);
    static bool QM_FreeStringArray(void* pvContext, std::uint32_t nCount, QMChar** a);
    static QXAttrDef* QM_AllocAttrDefArray(void* pvContext, std::int32_t nCount);
    static bool QM_FreeAttrDefArray(void* pvContext, std::uint32_t nCount, QXAttrDef* a);
    static QXUser* QM_AllocUserArray(void* pvContext, std::int32_t nCount);
    static bool QM_FreeUserArray(void* pvContext, std::uint32_t nCount, QXUser* a);
    // Looks the handle up among operations handed to extensions. A null or unlisted handle gives
    // QX_OPER_STATUS_FAILED.
    static std::int32_t QM_GetOperationStatus(void* pvContext, void* pvOperation);
    // Removes the handle from that list and drops its reference. A second finish of the same
    // handle returns false.
    static bool QM_FinishOperation(void* pvContext, void* pvOperation);
    // Queues a quit operation on the pocket found in the handle record. Returns false for a null
    // handle or a queue that refuses it.
    static bool QM_NotifyClientWantsToStop(void* pvContext, QXClient pClient);
    static bool QM_NotifyServerWantsToStop(void* pvContext, QXServer pServer);
    static void* QM_LookupSaveNames(void* pvContext, QXServer pServer);
    static bool QM_Reserved();
    // Plain save with save id -1, no description and no auto-save count.
    static void* QM_RequestSave(void* pvContext, QXServer pServer, const QMChar* szSaveName);
    static void* QM_RequestSaveWithID(void* pvContext, QXServer pServer, const QMChar* szSaveName,
                                      std::int32_t nSaveID);
    static void* QM_RequestAutoSaveWithID(void* pvContext, QXServer pServer, const QMChar* szSaveName,
                                          std::int32_t nMaxAutoSaves, std::int32_t nSaveID);
    static QXAttrValue* QM_AllocAttrValueArray(void* pvContext, std::int32_t nCount);
    static bool QM_FreeAttrValueArray(void* pvContext, std::uint32_t nCount, QXAttrValue* a);
    static QXAttrDefV4* QM_AllocAttrDefArrayV4(void* pvContext, std::int32_t nCount);
    static bool QM_FreeAttrDefArrayV4(void* pvContext, std::uint32_t nCount, QXAttrDefV4* a);
    static QXUserV4* QM_AllocUserArrayV4(void* pvContext, std::int32_t nCount);
    static bool QM_FreeUserArrayV4(void* pvContext, std::uint32_t nCount, QXUserV4* a);
    // The V4 save entries add a description and refuse a null one.
    static void* QM_RequestSaveV4(void* pvContext, QXServer pServer, const QMChar* szSaveName,
                                  const QMChar* szSaveDesc, std::int32_t nSaveID);
    static void* QM_RequestAutoSaveV4(void* pvContext, QXServer pServer, const QMChar* szSaveName,
                                      const QMChar* szSaveDesc, std::int32_t nMaxAutoSaves, std::int32_t nSaveID);
    // A null resume time is passed on as a suspension without a resume time; otherwise a copy of
    // the time is passed.
    static bool QM_SuspendPocketV5(void* pvContext, QXServer pServer, const QMDateTime* pResumeTime);
    static QXUserV7* QM_AllocUserArrayV7(void* pvContext, std::int32_t nCount);
    static bool QM_FreeUserArrayV7(void* pvContext, std::uint32_t nCount, QXUserV7* a);

    // Generation 2 string allocation. HelperQM2_AllocCopy calls it with a null context.
    static QM2Char* QM2_AllocString(void* pvContext, std::int32_t nChars);
    static bool QM2_Free(void* pvContext, void* p);
    static QM2Char** QM2_AllocStringArray(void* pvContext, std::int32_t nCount);
    static bool QM2_FreeStringArray(void* pvContext, std::uint32_t nCount, QM2Char** a);
    static QX2AttrDef* QM2_AllocAttrDefArray(void* pvContext, std::int32_t nCount);
    static bool QM2_FreeAttrDefArray(void* pvContext, std::uint32_t nCount, QX2AttrDef* a);
    static QX2User* QM2_AllocUserArray(void* pvContext, std::int32_t nCount);
    static bool QM2_FreeUserArray(void* pvContext, std::uint32_t nCount, QX2User* a);
    // This and QM2_FinishOperation forward to the generation 1 versions, so both generations share
    // one list of handed operations.
    static std::int32_t QM2_GetOperationStatus(void* pvContext, void* pvOperation);
    static bool QM2_FinishOperation(void* pvContext, void* pvOperation);
    static bool QM2_NotifyClientWantsToStop(void* pvContext, QX2Client pClient);
    static bool QM2_NotifyServerWantsToStop(void* pvContext, QX2Server pServer);
    static void* QM2_LookupSaveNames(void* pvContext, QX2Server pServer);
    static bool QM2_Reserved();
    // Unlike QM_RequestSave, this one takes a description as well as a save id.
    static void* QM2_RequestSave(void* pvContext, QX2Server pServer, const QM2Char* szSaveName,
                                 const QM2Char* szSaveDesc, std::int32_t nSaveID);
    static void* QM2_RequestSaveWithID(void* pvContext, QX2Server pServer, const QM2Char* szSaveName,
                                       std::int32_t nSaveID);
    static void* QM2_RequestAutoSaveWithID(void* pvContext, QX2Server pServer, const QM2Char* szSaveName,
                                           std::int32_t nMaxAutoSaves, std::int32_t nSaveID);
    static QX2AttrValue* QM2_AllocAttrValueArray(void* pvContext, std::int32_t nCount);
    static bool QM2_FreeAttrValueArray(void* pvContext, std::uint32_t nCount, QX2AttrValue* a);
    // The same call as QM2_RequestAutoSaveWithID plus a description.
    static void* QM2_RequestAutoSave(void* pvContext, QX2Server pServer, const QM2Char* szSaveName,
                                     const QM2Char* szSaveDesc, std::int32_t nMaxAutoSaves, std::int32_t nSaveID);
    static bool QM2_SuspendPocket(void* pvContext, QX2Server pServer, const QMDateTime* pResumeTime);
    static bool QM2_LogMessage(void* pvContext, std::int32_t nLevel, const QM2Char* szFunction,
                               const QM2Char* szFile, std::int32_t nLine, const QM2Char* szText);
    // Fills the record with host-allocated copies of the system credentials for the host and
    // realm. Returns false on null input, failed lookup or failed allocation, leaving the record
    // unchanged.
    static bool QM2_GetProxyCredentials(void* pvContext, const QM2Char* szProxyHost, const QM2Char* szProxyRealm,
                                        QM2ProxyCredentials* pProxyCredentials);
    // The proxy text for a URL as resolved by the proxy kit, host-allocated. Returns null when the
    // kit is not initialized or resolution fails.
    static QM2Char* QM2_GetProxyServerForURL(void* pvContext, const QM2Char* szURL);
    // A host-allocated copy the extension frees with QM2_Free.
    static QM2Char* HelperQM2_AllocCopy(const char* szText);
    // These four pass the code to the pocket of the handle. Each returns false for a null handle
    // or when the pocket refuses.
    static bool QM2_SetClientExitCode(void* pvContext, QX2Client pClient, std::int32_t nCode);
    static bool QM2_SetServerExitCode(void* pvContext, QX2Server pServer, std::int32_t nCode);
    static bool QM2_SetClientFailErrorCode(void* pvContext, QX2Client pClient, std::int32_t nCode);
    static bool QM2_SetServerFailErrorCode(void* pvContext, QX2Server pServer, std::int32_t nCode);

    CKRString m_strName;
    // Set only after a successful init, and only the one matching the generation. Null means the
    // destructor calls no cleanup.
    PFN_QX_Cleanup m_pfCleanup = nullptr;
    PFN_QX2_Cleanup m_pfCleanup2 = nullptr;
    // Owned tables. A generation's host table is given to init together with its extension table,
    // while the other generation's pair stays null.
    std::unique_ptr<QMFuncs> m_pQMFuncs;
    std::unique_ptr<QXFuncs> m_pQXFuncs;
    std::unique_ptr<QM2Funcs> m_pQM2Funcs;
    std::unique_ptr<QX2Funcs> m_pQX2Funcs;

    // Every access holds ms_mutexExtensions.
    static std::unordered_map<CKRString, CExtension*> ms_mapExtensions;
    // Created on the first LoadExtension and shared by every object.
    static CExtensionLoader* ms_pExtensionLoader;
    // Recursive because a thread already holding it inside LoadExtension can reach Release of a
    // newly built object that was refused, which takes it again.
    static std::recursive_mutex ms_mutexExtensions;
};
