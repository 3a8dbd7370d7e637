/* What a test sets and reads of the test extension, through its exported control function
 * "QMTestExt_Control". Texts are UTF-8; the generation-1 side converts them. */
#ifndef QM_TEST_EXTENSION_CONTROL_H
#define QM_TEST_EXTENSION_CONTROL_H

#include "quillmoor/pocket/QuillmoorExtension.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QM_TX_MAX 4
#define QM_TX_TEXT 256

typedef struct QMTestExtAttr
{
    const char* szName;    /* definition name (also a data attribute's value key) */
    const char* szValue;   /* the value answered for it */
    const char* szDisplay; /* its display text */
} QMTestExtAttr;

typedef struct QMTestExtUser
{
    const char* szName;
    const char* szID;
    bool bConnected;
    uint32_t nValues; /* values carried; may be fewer than the user definitions */
    const char* aszValues[QM_TX_MAX];
} QMTestExtUser;

typedef struct QMTestExtControl
{
    /* Answers. */
    bool bInitResult;
    int32_t anServerStatus[8]; /* one per poll; the last one stays */
    uint32_t nServerStatuses;
    int32_t anClientStatus[8];
    uint32_t nClientStatuses;
    bool bStartResult;
    bool bStopResult;
    bool bDestroyResult;
    bool bDataResult;
    bool bFinishResult;
    bool bAttrResult;
    int32_t nOperationStatus; /* what every operation reports */
    const char* szServerAddress;
    int32_t nServerValue;
    uint32_t nServerAttrs;
    QMTestExtAttr aServerAttrs[QM_TX_MAX];
    uint32_t nUserAttrs;
    QMTestExtAttr aUserAttrs[QM_TX_MAX];
    uint32_t nUsers;
    QMTestExtUser aUsers[QM_TX_MAX];
    uint32_t nValidValues; /* valid values given with every definition: "a", "b", ... */
    QXClientResolution objClientResolution;
    const char* szAttrValue;   /* attribute getters; null answers null */
    const char* szAttrDisplay; /* null answers a null display */
    const char* szPocketId;    /* GetPocketId; null answers null */
    const char* szSaveParams;  /* GetSaveResults; null answers null */
    bool abKeep[8];            /* per layer of a save result; default all kept */
    bool bSaveWritesFile;      /* Save writes "save.dat" into the folder */
    bool bLogOnInit;           /* generation 2: a QM2_LogMessage from init */

    /* What happened. */
    uint32_t nInitCalls;
    uint32_t nCleanupCalls;
    QMFuncs* pQMFuncs;
    QXFuncs* pQXFuncs;
    QM2Funcs* pQM2Funcs;
    QX2Funcs* pQX2Funcs;
    char szLastEntry[64];
    char szLastText[QM_TX_TEXT];      /* the first text argument of the last call */
    char szLastAddress[QM_TX_TEXT];   /* connect or server address of the last start */
    char szLastPocketId[QM_TX_TEXT];
    char szLastUserId[QM_TX_TEXT];
    char szLastController[QM_TX_TEXT];
    uint32_t nLastLayerDirs;
    char aszLastLayerDirs[QM_TX_MAX][QM_TX_TEXT];
    char szLastParameters[QM_TX_TEXT];
    char szLastLocale[QM_TX_TEXT];
    QXClientResolution objLastResolution;
    uint32_t nLastRenderParent;
    int32_t anLastWords[2];
    uint32_t nOpenOperations;

    /* Added for the save tests; other threads reach these through __atomic builtins. */
    bool bStatusFollowsControl; /* every open operation reports nOperationStatus as it is now */
    uint32_t nStatusPolls;      /* GetOperationStatus calls */
    uint32_t nSaveFinishedCalls; /* NotifySaveFinished calls */
} QMTestExtControl;

/* The extension's control record; reset to the defaults by QMTestExt_Reset. */
typedef QMTestExtControl* (*PFN_QMTestExt_Control)(void);
typedef void (*PFN_QMTestExt_Reset)(void);

#ifdef __cplusplus
}
#endif

#endif
