/* The binary contract between the player and a game extension library: the four entry points,
 * the host's and the extension's function tables, the handles and every record that crosses.
 * Compiles as C and as C++; the extension side includes nothing else of ours.
 *
 * Fields keep their order with natural alignment; every function uses the platform's C calling
 * convention; bool is C's one-byte _Bool; 32-bit integers are int32_t / uint32_t; pointers and
 * handles are native. A table's m_size is its sizeof in this build and is written by the host. */
#ifndef QUILLMOOR_EXTENSION_H
#define QUILLMOOR_EXTENSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#include <uchar.h>
#endif

/* Generation 1 text: UTF-16 code units. Generation 2 text: UTF-8 bytes. */
typedef char16_t QMChar;
/* QM2Char is plain char, so generation 2 strings cross as ordinary char pointers with no length
   beside them, while QMChar strings are arrays of 16-bit units. */
typedef char QM2Char;

/* A client or server handle points at this record, allocated by the host for each start. */
typedef struct QXHandleRecord
{
    void* m_pvPocket;        /* the host's pocket owning the client or server */
    void* m_pvExtensionData; /* zeroed by the host, never read by it; the extension's own */
} QXHandleRecord;

/* All four handle types are the same pointer type, so the compiler accepts a server handle where a
   client handle is expected; only parameter names tell them apart. */
typedef QXHandleRecord* QXClient;
typedef QXHandleRecord* QXServer;
typedef QXHandleRecord* QX2Client;
typedef QXHandleRecord* QX2Server;

/* Operation status, on both sides. */
enum
{
    /* Values of the int32_t returned by the GetOperationStatus entries of both tables; the numbers
       belong to the binary contract, so they cannot be renumbered or reordered. */
    QX_OPER_STATUS_PENDING = 0,
    QX_OPER_STATUS_FINISHED = 1,
    QX_OPER_STATUS_FAILED = 2
};

/* Client and server status; 4 only from the host, when it cannot ask. */
enum
{
    /* Returned as int32_t by the GetClientStatus and GetServerStatus entries; like every enum
       here, the numbers are fixed by the contract. */
    QX_STATUS_STARTING = 0,
    QX_STATUS_RUNNING = 1,
    QX_STATUS_STOPPING = 2,
    QX_STATUS_STOPPED = 3,
    QX_STATUS_NONE = 4
};

/* eResult of the save-finished entries. */
enum
{
    SAVE_SUCCEEDED = 0,
    SAVE_FAILED = 1
};

/* ---- Records made through the host's allocators ---- */

typedef struct QXAttrValue
{
    QMChar* m_szValue;
    QMChar* m_szDisplay;
} QXAttrValue;

/* The UTF-8 twin of QXAttrValue: a value paired with its display text. The V4, V7 and generation 2
   records use these pairs where the unsuffixed records carry a bare string per value. */
typedef struct QX2AttrValue
{
    QM2Char* m_szValue;
    QM2Char* m_szDisplay;
} QX2AttrValue;

/* On a 64-bit build the eight one-byte flags fill exactly one 8-byte slot between m_szName and
   m_szMinValue, and four bytes of padding follow m_nValidValues before the array pointer.
   Inserting or reordering any field moves every later offset the extension was built with. */
typedef struct QXAttrDef
{
    QMChar* m_szType;
    QMChar* m_szName;
    bool m_bHasMinValue;
    bool m_bHasMaxValue;
    bool m_bHasMinLength;
    bool m_bHasMaxLength;
    bool m_bHasValidValues;
    bool m_bHasValidation;
    bool m_bIsUserSettable;
    bool m_bIsMutex;
    QMChar* m_szMinValue;
    QMChar* m_szMaxValue;
    int32_t m_nMinLength;
    int32_t m_nMaxLength;
    /* Element count of m_aszValidValues. Record counts are uint32_t, as are the counts the host's
       Free entries take, while the matching Alloc entries take an int32_t count. */
    uint32_t m_nValidValues;
    QMChar** m_aszValidValues;
} QXAttrDef;

/* Differs from QXAttrDef by m_szDisplayName after m_szName and by valid values held as QXAttrValue
   pairs. The flag block therefore starts one pointer later, at offset 24 on a 64-bit build. */
typedef struct QXAttrDefV4
{
    QMChar* m_szType;
    QMChar* m_szName;
    QMChar* m_szDisplayName;
    bool m_bHasMinValue;
    bool m_bHasMaxValue;
    bool m_bHasMinLength;
    bool m_bHasMaxLength;
    bool m_bHasValidValues;
    bool m_bHasValidation;
    bool m_bIsUserSettable;
    bool m_bIsMutex;
    QMChar* m_szMinValue;
    QMChar* m_szMaxValue;
    int32_t m_nMinLength;
    int32_t m_nMaxLength;
    uint32_t m_nValidValues;
    QXAttrValue* m_pValidValues;
} QXAttrDefV4;

/* Has the same layout as QXAttrDefV4 with UTF-8 text, so the two differ only in the width of the
   characters their strings point at. */
typedef struct QX2AttrDef
{
    QM2Char* m_szType;
    QM2Char* m_szName;
    QM2Char* m_szDisplayName;
    bool m_bHasMinValue;
    bool m_bHasMaxValue;
    bool m_bHasMinLength;
    bool m_bHasMaxLength;
    bool m_bHasValidValues;
    bool m_bHasValidation;
    bool m_bIsUserSettable;
    bool m_bIsMutex;
    QM2Char* m_szMinValue;
    QM2Char* m_szMaxValue;
    int32_t m_nMinLength;
    int32_t m_nMaxLength;
    uint32_t m_nValidValues;
    QX2AttrValue* m_pValidValues;
} QX2AttrDef;

/* The unsuffixed user record: one bare string per attribute value in m_aszValues, counted by
   m_nValues. */
typedef struct QXUser
{
    QMChar* m_szName;
    QMChar* m_szID;
    uint32_t m_nValues;
    QMChar** m_aszValues;
} QXUser;

typedef struct QXUserV4
{
    QMChar* m_szName;
    QMChar* m_szID;
    uint32_t m_nValues;
    QXAttrValue* m_pValues;
} QXUserV4;

/* Adds m_bConnected after m_szID. On a 64-bit build the flag sits at offset 16 and m_nValues at
   20, sharing one 8-byte slot, so m_pValues stays at offset 24 as in QXUserV4. */
typedef struct QXUserV7
{
    QMChar* m_szName;
    QMChar* m_szID;
    bool m_bConnected;
    uint32_t m_nValues;
    QXAttrValue* m_pValues;
} QXUserV7;

/* Mirrors QXUserV7 field for field, with UTF-8 text and QX2AttrValue pairs. */
typedef struct QX2User
{
    QM2Char* m_szName;
    QM2Char* m_szID;
    bool m_bConnected;
    uint32_t m_nValues;
    QX2AttrValue* m_pValues;
} QX2User;

/* Passed by pointer as the resume time of the SuspendPocket entries; six int32_t fields make 24
   bytes with no padding. */
typedef struct QMDateTime
{
    int32_t m_nYear;
    int32_t m_nMonth;
    int32_t m_nDay;
    int32_t m_nHour;
    int32_t m_nMinute;
    int32_t m_nSecond;
} QMDateTime;

/* Filled through the pointer given to QM2_GetProxyCredentials. */
typedef struct QM2ProxyCredentials
{
    QM2Char* m_szUserName;
    QM2Char* m_szPassword;
} QM2ProxyCredentials;

/* ---- Records passed to the extension ---- */

typedef struct QXPlayable
{
    /* Element count of m_aszLayerDirs. On a 64-bit build four bytes of padding follow it, so the
       array pointer lands at offset 8. */
    uint32_t m_nLayerDirs;
    QMChar** m_aszLayerDirs;
    QMChar* m_szParameters;
    QMChar* m_szLocale;
} QXPlayable;

typedef struct QX2Playable
{
    uint32_t m_nLayerDirs;
    QM2Char** m_aszLayerDirs;
    QM2Char* m_szParameters;
    QM2Char* m_szLocale;
} QX2Playable;

/* Here m_bFullscreen is a one-byte bool followed by three bytes of padding, so m_nRefreshRate sits
   at offset 12 and the record is 16 bytes. */
typedef struct QXClientResolution
{
    int32_t m_nWidth;
    int32_t m_nHeight;
    bool m_bFullscreen;
    int32_t m_nRefreshRate;
} QXClientResolution;

/* ---- Records filled by the extension ---- */

typedef struct QXClientData
{
    /* The unsuffixed client data carries width, height and a 32-bit fullscreen slot inline with no
       refresh rate, and bare strings in m_aszAttrValues. QXClientDataV4 uses a QXClientResolution
       and QXAttrValue pairs instead. */
    int32_t m_nWidth;
    int32_t m_nHeight;
    uint32_t m_bFullscreen; /* a 32-bit slot; the low byte is the flag */
    uint32_t m_nAttrDefs;
    QXAttrDef* m_pAttrDefs;
    QMChar** m_aszAttrValues;
} QXClientData;

typedef struct QXClientDataV4
{
    QXClientResolution m_objResolution;
    uint32_t m_nAttrDefs;
    QXAttrDefV4* m_pAttrDefs;
    QXAttrValue* m_pAttrValues;
} QXClientDataV4;

/* Same layout as QXClientDataV4 with the UTF-8 attribute records. */
typedef struct QX2ClientData
{
    QXClientResolution m_objResolution;
    uint32_t m_nAttrDefs;
    QX2AttrDef* m_pAttrDefs;
    QX2AttrValue* m_pAttrValues;
} QX2ClientData;

/* Users, server attribute definitions and user attribute definitions each come as a count followed
   by an array pointer. The V4 and V7 forms keep every offset and change only the element types. */
typedef struct QXServerData
{
    QMChar* m_szAddress;
    int32_t m_nServerValue;
    uint32_t m_nUsers;
    QXUser* m_pUsers;
    uint32_t m_nServerAttrDefs;
    QXAttrDef* m_pServerAttrDefs;
    QMChar** m_pServerAttrValues;
    uint32_t m_nUserAttrDefs;
    QXAttrDef* m_pUserAttrDefs;
} QXServerData;

typedef struct QXServerDataV4
{
    QMChar* m_szAddress;
    int32_t m_nServerValue;
    uint32_t m_nUsers;
    QXUserV4* m_pUsers;
    uint32_t m_nServerAttrDefs;
    QXAttrDefV4* m_pServerAttrDefs;
    QXAttrValue* m_pServerAttrValues;
    uint32_t m_nUserAttrDefs;
    QXAttrDefV4* m_pUserAttrDefs;
} QXServerDataV4;

/* Differs from QXServerDataV4 only in m_pUsers pointing at QXUserV7 records, which carry the
   connected flag. */
typedef struct QXServerDataV7
{
    QMChar* m_szAddress;
    int32_t m_nServerValue;
    uint32_t m_nUsers;
    QXUserV7* m_pUsers;
    uint32_t m_nServerAttrDefs;
    QXAttrDefV4* m_pServerAttrDefs;
    QXAttrValue* m_pServerAttrValues;
    uint32_t m_nUserAttrDefs;
    QXAttrDefV4* m_pUserAttrDefs;
} QXServerDataV7;

/* The V7 layout with UTF-8 text and the generation 2 user, definition and value records. */
typedef struct QX2ServerData
{
    QM2Char* m_szAddress;
    int32_t m_nServerValue;
    uint32_t m_nUsers;
    QX2User* m_pUsers;
    uint32_t m_nServerAttrDefs;
    QX2AttrDef* m_pServerAttrDefs;
    QX2AttrValue* m_pServerAttrValues;
    uint32_t m_nUserAttrDefs;
    QX2AttrDef* m_pUserAttrDefs;
} QX2ServerData;

/* On a 64-bit build seven bytes of padding follow the flag, making each array element 16 bytes. */
typedef struct QXSaveLayer
{
    QMChar* m_szLayerDir;
    bool m_bKeep;
} QXSaveLayer;

typedef struct QX2SaveLayer
{
    QM2Char* m_szLayerDir;
    bool m_bKeep;
} QX2SaveLayer;

/* m_nLayers counts the QXSaveLayer elements at m_pLayers; filled through QX_GetSaveResultsV6, as
   QX2SaveResults is through QX2_GetSaveResults. */
typedef struct QXSaveResults
{
    QMChar* m_szPlayableParams;
    uint32_t m_nLayers;
    QXSaveLayer* m_pLayers;
} QXSaveResults;

typedef struct QX2SaveResults
{
    QM2Char* m_szPlayableParams;
    uint32_t m_nLayers;
    QX2SaveLayer* m_pLayers;
} QX2SaveResults;

/* ---- The host's tables ---- */

typedef struct QMFuncs
{
    uint32_t m_size;
    uint32_t m_version;
    /* Every QM_ entry except QM_Reserved takes a void* pvContext as its first parameter; this is
       the context the table carries for it. */
    void* m_pvContext;
    QMChar* (*QM_AllocString)(void* pvContext, int32_t nChars);
    bool (*QM_Free)(void* pvContext, void* p);
    QMChar** (*QM_AllocStringArray)(void* pvContext, int32_t nCount);
    /* Each record array type has its own Alloc and Free pair, e.g. QXUserV7 with
       QM_AllocUserArrayV7 and QM_FreeUserArrayV7. A Free entry takes the element count beside the
       array. */
    bool (*QM_FreeStringArray)(void* pvContext, uint32_t nCount, QMChar** a);
    QXAttrDef* (*QM_AllocAttrDefArray)(void* pvContext, int32_t nCount);
    bool (*QM_FreeAttrDefArray)(void* pvContext, uint32_t nCount, QXAttrDef* a);
    QXUser* (*QM_AllocUserArray)(void* pvContext, int32_t nCount);
    bool (*QM_FreeUserArray)(void* pvContext, uint32_t nCount, QXUser* a);
    int32_t (*QM_GetOperationStatus)(void* pvContext, void* pvOperation);
    bool (*QM_FinishOperation)(void* pvContext, void* pvOperation);
    bool (*QM_NotifyClientWantsToStop)(void* pvContext, QXClient pClient);
    bool (*QM_NotifyServerWantsToStop)(void* pvContext, QXServer pServer);
    void* (*QM_LookupSaveNames)(void* pvContext, QXServer pServer);
    /* Takes no context and holds its slot, so every entry after it keeps its offset. */
    bool (*QM_Reserved)(void);
    void* (*QM_RequestSave)(void* pvContext, QXServer pServer, const QMChar* szSaveName);
    void* (*QM_RequestSaveWithID)(void* pvContext, QXServer pServer, const QMChar* szSaveName, int32_t nSaveID);
    void* (*QM_RequestAutoSaveWithID)(void* pvContext, QXServer pServer, const QMChar* szSaveName,
                                      int32_t nMaxAutoSaves, int32_t nSaveID);
    QXAttrValue* (*QM_AllocAttrValueArray)(void* pvContext, int32_t nCount);
    bool (*QM_FreeAttrValueArray)(void* pvContext, uint32_t nCount, QXAttrValue* a);
    QXAttrDefV4* (*QM_AllocAttrDefArrayV4)(void* pvContext, int32_t nCount);
    bool (*QM_FreeAttrDefArrayV4)(void* pvContext, uint32_t nCount, QXAttrDefV4* a);
    QXUserV4* (*QM_AllocUserArrayV4)(void* pvContext, int32_t nCount);
    bool (*QM_FreeUserArrayV4)(void* pvContext, uint32_t nCount, QXUserV4* a);
    /* The V4 save requests add a description after the save name; both return the void* that the
       unsuffixed requests return. */
    void* (*QM_RequestSaveV4)(void* pvContext, QXServer pServer, const QMChar* szSaveName, const QMChar* szSaveDesc,
                              int32_t nSaveID);
    void* (*QM_RequestAutoSaveV4)(void* pvContext, QXServer pServer, const QMChar* szSaveName,
                                  const QMChar* szSaveDesc, int32_t nMaxAutoSaves, int32_t nSaveID);
    /* Suffixed entries run in rising order after the unsuffixed ones, V4 then V5 then V7. An entry
       placed anywhere but the end moves every later offset an extension was compiled against. */
    bool (*QM_SuspendPocketV5)(void* pvContext, QXServer pServer, const QMDateTime* pResumeTime);
    QXUserV7* (*QM_AllocUserArrayV7)(void* pvContext, int32_t nCount);
    bool (*QM_FreeUserArrayV7)(void* pvContext, uint32_t nCount, QXUserV7* a);
} QMFuncs;

typedef struct QM2Funcs
{
    uint32_t m_size;
    uint32_t m_version;
    void* m_pvContext;
    QM2Char* (*QM2_AllocString)(void* pvContext, int32_t nChars);
    bool (*QM2_Free)(void* pvContext, void* p);
    QM2Char** (*QM2_AllocStringArray)(void* pvContext, int32_t nCount);
    bool (*QM2_FreeStringArray)(void* pvContext, uint32_t nCount, QM2Char** a);
    QX2AttrDef* (*QM2_AllocAttrDefArray)(void* pvContext, int32_t nCount);
    bool (*QM2_FreeAttrDefArray)(void* pvContext, uint32_t nCount, QX2AttrDef* a);
    QX2User* (*QM2_AllocUserArray)(void* pvContext, int32_t nCount);
    bool (*QM2_FreeUserArray)(void* pvContext, uint32_t nCount, QX2User* a);
    int32_t (*QM2_GetOperationStatus)(void* pvContext, void* pvOperation);
    bool (*QM2_FinishOperation)(void* pvContext, void* pvOperation);
    bool (*QM2_NotifyClientWantsToStop)(void* pvContext, QX2Client pClient);
    bool (*QM2_NotifyServerWantsToStop)(void* pvContext, QX2Server pServer);
    void* (*QM2_LookupSaveNames)(void* pvContext, QX2Server pServer);
    bool (*QM2_Reserved)(void);
    /* Sits at the same position as QM_RequestSave in QMFuncs but takes a description and save ID
       as QM_RequestSaveV4 does. The two host tables match by position only in part, so entries
       cannot be mapped across by offset. */
    void* (*QM2_RequestSave)(void* pvContext, QX2Server pServer, const QM2Char* szSaveName, const QM2Char* szSaveDesc,
                             int32_t nSaveID);
    void* (*QM2_RequestSaveWithID)(void* pvContext, QX2Server pServer, const QM2Char* szSaveName, int32_t nSaveID);
    void* (*QM2_RequestAutoSaveWithID)(void* pvContext, QX2Server pServer, const QM2Char* szSaveName,
                                       int32_t nMaxAutoSaves, int32_t nSaveID);
    QX2AttrValue* (*QM2_AllocAttrValueArray)(void* pvContext, int32_t nCount);
    bool (*QM2_FreeAttrValueArray)(void* pvContext, uint32_t nCount, QX2AttrValue* a);
    void* (*QM2_RequestAutoSave)(void* pvContext, QX2Server pServer, const QM2Char* szSaveName,
                                 const QM2Char* szSaveDesc, int32_t nMaxAutoSaves, int32_t nSaveID);
    bool (*QM2_SuspendPocket)(void* pvContext, QX2Server pServer, const QMDateTime* pResumeTime);
    /* Takes the log text together with the calling function, file and line, all as UTF-8 strings. */
    bool (*QM2_LogMessage)(void* pvContext, int32_t nLevel, const QM2Char* szFunction, const QM2Char* szFile,
                           int32_t nLine, const QM2Char* szText);
    bool (*QM2_GetProxyCredentials)(void* pvContext, const QM2Char* szProxyHost, const QM2Char* szProxyRealm,
                                    QM2ProxyCredentials* pProxyCredentials);
    QM2Char* (*QM2_GetProxyServerForURL)(void* pvContext, const QM2Char* szURL);
    bool (*QM2_SetClientExitCode)(void* pvContext, QX2Client pClient, int32_t nCode);
    bool (*QM2_SetServerExitCode)(void* pvContext, QX2Server pServer, int32_t nCode);
    bool (*QM2_SetClientFailErrorCode)(void* pvContext, QX2Client pClient, int32_t nCode);
    bool (*QM2_SetServerFailErrorCode)(void* pvContext, QX2Server pServer, int32_t nCode);
} QM2Funcs;

/* ---- The extension's tables ---- */

/* The frame-rendered callback; the host passes it and its user data through unchanged. */
typedef void (*QXFrameRenderedCallback)(void* pvUserData);

typedef struct QXFuncs
{
    uint32_t m_size;
    uint32_t m_version; /* 0 to 8 */
    /* None of the extension's entries take a context argument; the handle or operation value is
       the only state passed to them. */
    int32_t (*QX_GetOperationStatus)(void* pvOperation);
    bool (*QX_FinishOperation)(void* pvOperation);
    bool (*QX_StartClient)(QXClient pClient, const QXPlayable* pPlayable, const QMChar* szConnectToAddress,
                           const QMChar* szUserID, const QXClientResolution* pResolution, uint32_t pvRenderParent);
    bool (*QX_StopClient)(QXClient pClient);
    bool (*QX_DestroyClient)(QXClient pClient);
    int32_t (*QX_GetClientStatus)(QXClient pClient);
    bool (*QX_GetClientData)(QXClient pClient, QXClientData* pData);
    QMChar* (*QX_GetClientAttrValue)(QXClient pClient, const QMChar* szAttrName);
    void* (*QX_SetClientResolution)(QXClient pClient, const QXClientResolution* pResolution);
    void* (*QX_SetClientAttrValue)(QXClient pClient, const QMChar* szAttrName, const QMChar* szAttrValue);
    bool (*QX_StartServer)(QXServer pServer, const QXPlayable* pPlayable, const QMChar* szServerAddress);
    bool (*QX_StopServer)(QXServer pServer);
    bool (*QX_DestroyServer)(QXServer pServer);
    int32_t (*QX_GetServerStatus)(QXServer pServer);
    bool (*QX_GetServerData)(QXServer pServer, QXServerData* pData);
    QMChar* (*QX_GetServerAttrValue)(QXServer pServer, const QMChar* szAttrName);
    QMChar* (*QX_GetUserAttrValue)(QXServer pServer, const QMChar* szUserID, const QMChar* szAttrName);
    void* (*QX_Join)(QXServer pServer, const QMChar* szUserName, const QMChar* szUserID);
    void* (*QX_Leave)(QXServer pServer, const QMChar* szUserID);
    void* (*QX_Save)(QXServer pServer, const QMChar* szSaveLayerDir);
    QMChar* (*QX_GetSaveResults)(QXServer pServer, void* pvOperation);
    void* (*QX_SetServerAttrValue)(QXServer pServer, const QMChar* szAttrName, const QMChar* szAttrValue);
    void* (*QX_SetUserAttrValue)(QXServer pServer, const QMChar* szUserID, const QMChar* szAttrName,
                                 const QMChar* szAttrValue);
    bool (*QX_NotifySaveFinished)(QXServer pServer, int32_t nSaveID, int32_t eResult);
    /* Has exactly QX_StartClient's signature; QX_SetClientResolutionV3 likewise matches
       QX_SetClientResolution. Suffixed entries follow in rising order, V3 through V8, ending where
       m_version's range of 0 to 8 ends. */
    bool (*QX_StartClientV3)(QXClient pClient, const QXPlayable* pPlayable, const QMChar* szConnectToAddress,
                             const QMChar* szUserID, const QXClientResolution* pResolution, uint32_t pvRenderParent);
    void* (*QX_SetClientResolutionV3)(QXClient pClient, const QXClientResolution* pResolution);
    bool (*QX_GetClientDataV4)(QXClient pClient, QXClientDataV4* pData);
    bool (*QX_GetClientAttrValueV4)(QXClient pClient, const QMChar* szAttrName, QXAttrValue* pValue);
    bool (*QX_GetServerDataV4)(QXServer pServer, QXServerDataV4* pData);
    bool (*QX_GetServerAttrValueV4)(QXServer pServer, const QMChar* szAttrName, QXAttrValue* pValue);
    bool (*QX_GetUserAttrValueV4)(QXServer pServer, const QMChar* szUserID, const QMChar* szAttrName,
                                  QXAttrValue* pValue);
    void* (*QX_SetPocketIdV5)(QXServer pServer, const QMChar* szPocketID);
    QMChar* (*QX_GetPocketIdV5)(QXServer pServer);
    bool (*QX_GetSaveResultsV6)(QXServer pServer, void* pvOperation, QXSaveResults* pResults);
    bool (*QX_GetServerDataV7)(QXServer pServer, QXServerDataV7* pData);
    /* The V8 start entries add szPocketID: after the connect address for a client, and last for a
       server. */
    bool (*QX_StartClientV8)(QXClient pClient, const QXPlayable* pPlayable, const QMChar* szConnectToAddress,
                             const QMChar* szPocketID, const QMChar* szUserID, const QXClientResolution* pResolution,
                             uint32_t pvRenderParent);
    bool (*QX_StartServerV8)(QXServer pServer, const QXPlayable* pPlayable, const QMChar* szServerAddress,
                             const QMChar* szPocketID);
} QXFuncs;

typedef struct QX2Funcs
{
    uint32_t m_size;
    uint32_t m_version; /* any */
    int32_t (*QX2_GetOperationStatus)(void* pvOperation);
    bool (*QX2_FinishOperation)(void* pvOperation);
    /* Takes QX_StartClientV8's parameters in the same order, with UTF-8 text. */
    bool (*QX2_StartClient)(QX2Client pClient, const QX2Playable* pPlayable, const QM2Char* szConnectToAddress,
                            const QM2Char* szPocketID, const QM2Char* szUserID, const QXClientResolution* pResolution,
                            uint32_t pvRenderParent);
    bool (*QX2_StopClient)(QX2Client pClient);
    bool (*QX2_DestroyClient)(QX2Client pClient);
    int32_t (*QX2_GetClientStatus)(QX2Client pClient);
    bool (*QX2_GetClientData)(QX2Client pClient, QX2ClientData* pData);
    bool (*QX2_GetClientAttrValue)(QX2Client pClient, const QM2Char* szAttrName, QX2AttrValue* pValue);
    void* (*QX2_SetClientResolution)(QX2Client pClient, const QXClientResolution* pResolution);
    void* (*QX2_SetClientAttrValue)(QX2Client pClient, const QM2Char* szAttrName, const QM2Char* szAttrValue);
    /* QX2_StopServer follows QX2_SetClientAttrValue directly, and QX2_StartServer sits near the
       end with a pocket ID parameter. QXFuncs and QX2Funcs offsets therefore differ from this
       entry on. */
    bool (*QX2_StopServer)(QX2Server pServer);
    bool (*QX2_DestroyServer)(QX2Server pServer);
    int32_t (*QX2_GetServerStatus)(QX2Server pServer);
    bool (*QX2_GetServerData)(QX2Server pServer, QX2ServerData* pData);
    bool (*QX2_GetServerAttrValue)(QX2Server pServer, const QM2Char* szAttrName, QX2AttrValue* pValue);
    bool (*QX2_GetUserAttrValue)(QX2Server pServer, const QM2Char* szUserID, const QM2Char* szAttrName,
                                 QX2AttrValue* pValue);
    void* (*QX2_Join)(QX2Server pServer, const QM2Char* szUserName, const QM2Char* szUserID);
    void* (*QX2_Leave)(QX2Server pServer, const QM2Char* szUserID);
    void* (*QX2_Save)(QX2Server pServer, const QM2Char* szSaveLayerDir);
    void* (*QX2_SetServerAttrValue)(QX2Server pServer, const QM2Char* szAttrName, const QM2Char* szAttrValue);
    void* (*QX2_SetUserAttrValue)(QX2Server pServer, const QM2Char* szUserID, const QM2Char* szAttrName,
                                  const QM2Char* szAttrValue);
    bool (*QX2_NotifySaveFinished)(QX2Server pServer, int32_t nSaveID, int32_t eResult);
    void* (*QX2_SetPocketId)(QX2Server pServer, const QM2Char* szPocketID);
    QM2Char* (*QX2_GetPocketId)(QX2Server pServer);
    bool (*QX2_GetSaveResults)(QX2Server pServer, void* pvOperation, QX2SaveResults* pResults);
    bool (*QX2_StartServer)(QX2Server pServer, const QX2Playable* pPlayable, const QM2Char* szServerAddress,
                            const QM2Char* szPocketID);
    bool (*QX2_HandleInputEvent)(QX2Client pClient, int32_t nEventWord1, int32_t nEventWord2);
    bool (*QX2_StartHeadlessClient)(QX2Client pClient, const QX2Playable* pPlayable, const QM2Char* szClientController,
                                    const QM2Char* szConnectToAddress, const QM2Char* szPocketID,
                                    const QM2Char* szUserID);
    bool (*QX2_Reserved)(void); /* never called by the host */
    /* The only suffixed entry of this table, placed last after the reserved slot. */
    bool (*QX2_SetFrameRenderedCallbackV7)(QX2Client pClient, QXFrameRenderedCallback pfCallback, void* pvUserData);
} QX2Funcs;

/* ---- Entry points, exported by name ---- */

typedef bool (*PFN_QX2_Init)(QM2Funcs* pQMFuncs, QX2Funcs* pQXFuncs);
typedef void (*PFN_QX2_Cleanup)(void);
/* Each generation pairs an Init that receives the host table and the extension table through
   writable pointers and reports success, with a Cleanup that takes and returns nothing. */
typedef bool (*PFN_QX_Init)(QMFuncs* pQMFuncs, QXFuncs* pQXFuncs);
typedef void (*PFN_QX_Cleanup)(void);

/* Versions of the host's tables, one for each generation. */
#define QX_HOST_TABLE_VERSION 8u
#define QX2_HOST_TABLE_VERSION 9u
/* Matches the top of QXFuncs' m_version range and the V8 entries at the end of that table. */
#define QX_HIGHEST_EXTENSION_VERSION 8u

#ifdef __cplusplus
}
#endif

#endif /* QUILLMOOR_EXTENSION_H */
