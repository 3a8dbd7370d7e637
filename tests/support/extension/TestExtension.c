/* The test game extension. Built as several libraries (see tests/CMakeLists.txt):
 *   QM_TX_GEN2          exports the generation-2 entries
 *   QM_TX_GEN1          exports the generation-1 entries
 *   QM_TX_GEN1_VERSION  the generation-1 table version it reports (entries up to that version)
 *   QM_TX_NO_CLEANUP2   exports "QX2_Init" without "QX2_Cleanup"
 *   QM_TX_INIT_FALSE    its init entry answers false
 * By default it behaves as a working game: its server runs after a few status polls, operations
 * finish, a save writes a file. Tests steer it through "QMTestExt_Control"; another process
 * steers it through "quillmoor_test_extension.ctl" in $HOME, read at init. */
#include "TestExtensionControl.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* A variant of an older table version leaves the newer entries unset. */
#pragma GCC diagnostic ignored "-Wunused-function"

#define QM_TX_EXPORT __attribute__((visibility("default")))

/* The control block tests read and steer through QMTestExt_Control; LoadDefaults fills it through
   QMTestExt_Reset when the library loads, and ReadControlFile overrides parts of it at each init. */
static QMTestExtControl s_objControl;
/* How many server status polls NextStatus has served since the last server start; it indexes
   anServerStatus and is reset by each server start entry and by a stop under stop_ends_server. */
static uint32_t s_nServerPolls;
/* The same count for client status polls, reset by each client start entry. */
static uint32_t s_nClientPolls;
/* At most 16 operations are open at once; NewOperation returns NULL when every slot is taken. */
static int32_t s_anOperations[16]; /* an operation handle points at one slot; -1 free */
/* The folder and the open handle of the last save the host asked for (generation 2); the
 * handle is reached through __atomic builtins, as saves and other operations end on any thread. */
static char s_szLastSaveDir[512];
/* FinishOperation compares this with the handle it is given, so only the matching save clears it. */
static void* s_pvLastSave;

/* Returns every setting to the working-game defaults. Copying a static zero-initialised block
   clears all fields, counters and pointers before the non-zero defaults are set; the settings that
   only the control file sets, such as the gates and save_hangs, are not touched here. */
QM_TX_EXPORT void QMTestExt_Reset(void)
{
    static const QMTestExtControl objEmpty;
    s_objControl = objEmpty;
    s_objControl.bInitResult = true;
    /* The first two polls report 0, the value ServerStatus also gives while a start gate holds;
       the third and every later poll report 1, since NextStatus stays on the last entry. */
    s_objControl.anServerStatus[0] = 0;
    s_objControl.anServerStatus[1] = 0;
    s_objControl.anServerStatus[2] = 1;
    s_objControl.nServerStatuses = 3;
    s_objControl.anClientStatus[0] = 1;
    s_objControl.nClientStatuses = 1;
    s_objControl.bStartResult = s_objControl.bStopResult = s_objControl.bDestroyResult = true;
    s_objControl.bDataResult = s_objControl.bFinishResult = s_objControl.bAttrResult = true;
    s_objControl.nOperationStatus = 1;
    s_objControl.szServerAddress = "127.0.0.1:7777";
    s_objControl.szAttrValue = "value";
    s_objControl.szAttrDisplay = "display";
    s_objControl.szPocketId = "pocket";
    s_objControl.szSaveParams = "saved";
    /* Eight entries, matching the at most eight layers the save-results entries copy. */
    for (int i = 0; i < 8; ++i)
        s_objControl.abKeep[i] = true;
    s_objControl.bSaveWritesFile = true;
    s_nServerPolls = s_nClientPolls = 0;
    /* Marks all 16 operation slots free. */
    for (int i = 0; i < 16; ++i)
        s_anOperations[i] = -1;
    s_szLastSaveDir[0] = 0;
    s_pvLastSave = NULL;
}

/* Returns the live block, not a copy, so a change made through it takes effect on the next entry
   call. */
QM_TX_EXPORT QMTestExtControl* QMTestExt_Control(void)
{
    return &s_objControl;
}

/* ---- Text ---- */

static void Copy(char* szTarget, const char* szSource)
{
    /* Truncates to QM_TX_TEXT bytes including the terminator; a null source becomes "(null)", so a
       test can tell a null argument from an empty one. */
    snprintf(szTarget, QM_TX_TEXT, "%s", szSource ? szSource : "(null)");
}

/* A host may call a pocket's halves from two threads (an owner starting one, a queue worker
   stopping the other), so the last call is recorded under a lock. */
static pthread_mutex_t s_mutexRecord = PTHREAD_MUTEX_INITIALIZER;

static void Record(const char* szEntry, const char* szText)
{
    /* When szText is null only the entry name changes and szLastText keeps the previous call's
       text. */
    pthread_mutex_lock(&s_mutexRecord);
    snprintf(s_objControl.szLastEntry, sizeof(s_objControl.szLastEntry), "%s", szEntry);
    if (szText)
        Copy(s_objControl.szLastText, szText);
    pthread_mutex_unlock(&s_mutexRecord);
}

/* UTF-16 to UTF-8 for recording; unpaired surrogates become U+FFFD. */
static void From16(char* szTarget, const QMChar* szSource)
{
    /* Converts until the source's terminator or until the target is nearly full; a null source
       records "(null)" through Copy. */
    size_t nOut = 0;
    if (!szSource)
    {
        Copy(szTarget, NULL);
        return;
    }
    /* The bound nOut + 4 < QM_TX_TEXT leaves room for the longest four-byte sequence plus the
       terminator, so long text is cut between characters, never inside one. */
    for (size_t i = 0; szSource[i] && nOut + 4 < QM_TX_TEXT; ++i)
    {
        uint32_t c = szSource[i];
        /* A high surrogate joins the next unit only when that unit is a low surrogate; otherwise
           either half alone falls through to U+FFFD. */
        if (c >= 0xD800 && c < 0xDC00 && szSource[i + 1] >= 0xDC00 && szSource[i + 1] < 0xE000)
        {
            /* The high unit gives the top ten bits and the low unit the bottom ten: 0xD83D 0xDE00
               gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. */
            c = 0x10000 + ((c - 0xD800) << 10) + (szSource[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        /* One byte up to 0x7F, two up to 0x7FF, three up to 0xFFFF, four above; 0xE9 becomes 0xC3
           0xA9. */
        if (c < 0x80)
            szTarget[nOut++] = (char)c;
        else if (c < 0x800)
        {
            szTarget[nOut++] = (char)(0xC0 | (c >> 6));
            szTarget[nOut++] = (char)(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            szTarget[nOut++] = (char)(0xE0 | (c >> 12));
            szTarget[nOut++] = (char)(0x80 | ((c >> 6) & 0x3F));
            szTarget[nOut++] = (char)(0x80 | (c & 0x3F));
        }
        else
        {
            szTarget[nOut++] = (char)(0xF0 | (c >> 18));
            szTarget[nOut++] = (char)(0x80 | ((c >> 12) & 0x3F));
            szTarget[nOut++] = (char)(0x80 | ((c >> 6) & 0x3F));
            szTarget[nOut++] = (char)(0x80 | (c & 0x3F));
        }
    }
    szTarget[nOut] = 0;
}

/* UTF-8 to UTF-16 units (no terminator); returns the count. The bytes are the test's own. */
static size_t To16(QMChar* pTarget, const char* szSource)
{
    /* Called twice by Alloc16: once with a null target to count units, then to fill the host's
       buffer with exactly that many. */
    size_t nOut = 0;
    const unsigned char* p = (const unsigned char*)szSource;
    while (*p)
    {
        uint32_t c = *p++;
        /* The lead byte alone fixes how many continuation bytes follow; any byte below 0xC0,
           including a stray continuation byte, counts as a whole character. */
        int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        /* Keeps only the payload bits of the lead byte: 0x3F >> 1 = 0x1F for a two-byte lead, 0x0F
           for three, 0x07 for four; 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. */
        if (nMore)
            c &= 0x3F >> nMore;
        /* Stops at the terminator, so a sequence cut short at the end of the text is not read
           past. */
        while (nMore-- > 0 && *p)
            c = (c << 6) | (*p++ & 0x3F);
        /* Code points above the basic plane take two units: 0x1F600 less 0x10000 is 0xF600, giving
           0xD800 + 0x3D and 0xDC00 + 0x200. */
        if (c >= 0x10000)
        {
            c -= 0x10000;
            if (pTarget)
            {
                pTarget[nOut] = (QMChar)(0xD800 + (c >> 10));
                pTarget[nOut + 1] = (QMChar)(0xDC00 + (c & 0x3FF));
            }
            nOut += 2;
        }
        else
        {
            if (pTarget)
                pTarget[nOut] = (QMChar)c;
            ++nOut;
        }
    }
    return nOut;
}

/* ---- Host allocators of the generation in use ---- */

static QMFuncs* s_pQM;
/* s_pQM is set by QX_Init and s_pQM2 by QX2_Init; Alloc16 and the generation-1 builders use the
   first, Alloc8 and the generation-2 builders the second. */
static QM2Funcs* s_pQM2;

/* A null text gives a null pointer without asking the host; otherwise the host is asked for a
   string of n units and the terminator is written at index n. */
static QMChar* Alloc16(const char* szText)
{
    if (!szText)
        return NULL;
    size_t n = To16(NULL, szText);
    QMChar* p = s_pQM->QM_AllocString(s_pQM->m_pvContext, (int32_t)n);
    To16(p, szText);
    p[n] = 0;
    return p;
}

/* The host is asked for n characters and n + 1 bytes are copied, so the terminator lands at index
   n. */
static char* Alloc8(const char* szText)
{
    if (!szText)
        return NULL;
    size_t n = strlen(szText);
    char* p = s_pQM2->QM2_AllocString(s_pQM2->m_pvContext, (int32_t)n);
    memcpy(p, szText, n + 1);
    return p;
}

/* Valid values are taken from here cyclically with j % 4, so six valid values read a, b, c, d, a,
   b. */
__attribute__((unused)) static const char* g_aszValid[] = {"a", "b", "c", "d"};

/* ---- Operations ---- */

static void* NewOperation(const char* szEntry, const char* szText)
{
    /* Records the call, then takes the first free slot and stores the current nOperationStatus in
       it, so later changes to the control block do not alter an open operation unless
       bStatusFollowsControl is set. */
    Record(szEntry, szText);
    for (int i = 0; i < 16; ++i)
        if (s_anOperations[i] < 0)
        {
            s_anOperations[i] = s_objControl.nOperationStatus;
            ++s_objControl.nOpenOperations;
            return &s_anOperations[i];
        }
    return NULL;
}

/* Declared ahead because OperationStatus ends held saves, which are set up further down with the
   save gate. */
static void ReleaseHeldSave(void* pvOperation);

/* Counts the poll atomically, since the host may poll from any thread, and gives a held save the
   chance to end before its status is read. */
static int32_t OperationStatus(void* pvOperation)
{
    Record("GetOperationStatus", NULL);
    __atomic_add_fetch(&s_objControl.nStatusPolls, 1, __ATOMIC_SEQ_CST);
    ReleaseHeldSave(pvOperation);
    /* With bStatusFollowsControl an open operation reports the control block's current status; a
       freed slot at -1 keeps reporting -1. */
    if (__atomic_load_n(&s_objControl.bStatusFollowsControl, __ATOMIC_SEQ_CST) && *(int32_t*)pvOperation >= 0)
        return __atomic_load_n(&s_objControl.nOperationStatus, __ATOMIC_SEQ_CST);
    return *(int32_t*)pvOperation;
}

/* A line in the host's log, as a game writes one (generation 2 only). */
static void LogGameLine(const char* szFunction, const char* szText)
{
    /* Only a generation-2 host has a log entry here; with a generation-1 host the line is dropped. */
    if (s_pQM2)
        s_pQM2->QM2_LogMessage(s_pQM2->m_pvContext, 7, szFunction, "TestExtension.c", __LINE__, szText);
}

/* The compare-exchange clears s_pvLastSave only if it still names this handle, and the log line is
   written only when that save was still at status 0. The slot is then freed and the open count
   lowered. */
static bool FinishOperation(void* pvOperation)
{
    Record("FinishOperation", NULL);
    void* pvSave = pvOperation;
    if (pvOperation &&
        __atomic_compare_exchange_n(&s_pvLastSave, &pvSave, NULL, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) &&
        *(int32_t*)pvOperation == 0)
        LogGameLine("FinishOperation", "the unfinished save's handle is handed back");
    *(int32_t*)pvOperation = -1;
    --s_objControl.nOpenOperations;
    return s_objControl.bFinishResult;
}

/* Returns the status list entry for the current poll and counts the poll; past the end of the list
   the last entry repeats. */
static int32_t NextStatus(const int32_t* anStatus, uint32_t nCount, uint32_t* pnPolls)
{
    /* With no statuses configured every poll returns 3, the value a server set up by
       stop_ends_server reports once stopped. */
    if (nCount == 0)
        return 3;
    /* With the default list of three, polls 0, 1, 2 read entries 0, 1, 2, and poll 5 reads entry 2
       again. */
    uint32_t n = *pnPolls < nCount ? *pnPolls : nCount - 1;
    ++*pnPolls;
    /* A test may change a status while another thread polls. */
    return __atomic_load_n(&anStatus[n], __ATOMIC_SEQ_CST);
}

/* Set by the control file: like a real game, the server keeps the users who joined and the
 * values its defined attributes are given, and reports them in its data. */
static bool s_bKeepsState = false;
/* Storage the control block's name and value pointers are set to, so kept strings outlive the
   caller's arguments. */
static char s_aszServerAttrValues[QM_TX_MAX][QM_TX_TEXT];
static char s_aszUserNames[QM_TX_MAX][QM_TX_TEXT];
static char s_aszUserIDs[QM_TX_MAX][QM_TX_TEXT];

/* Only with keeps_state: each defined server attribute whose name matches gets the new value as
   both its value and its display. */
static void KeepServerAttrValue(const char* szName, const char* szValue)
{
    for (uint32_t i = 0; s_bKeepsState && szName && i < s_objControl.nServerAttrs && i < QM_TX_MAX; ++i)
        if (s_objControl.aServerAttrs[i].szName && strcmp(s_objControl.aServerAttrs[i].szName, szName) == 0)
        {
            Copy(s_aszServerAttrValues[i], szValue);
            s_objControl.aServerAttrs[i].szValue = s_objControl.aServerAttrs[i].szDisplay = s_aszServerAttrValues[i];
        }
}

/* Only with keeps_state: appends the joining user at nUsers, not connected and without values; a
   join past QM_TX_MAX is dropped, and the same id joining twice gives two entries. */
static void KeepJoinedUser(const char* szName, const char* szID)
{
    const uint32_t n = s_objControl.nUsers;
    if (!s_bKeepsState || n >= QM_TX_MAX)
        return;
    Copy(s_aszUserNames[n], szName);
    Copy(s_aszUserIDs[n], szID);
    s_objControl.aUsers[n].szName = s_aszUserNames[n];
    s_objControl.aUsers[n].szID = s_aszUserIDs[n];
    s_objControl.aUsers[n].bConnected = false;
    s_objControl.aUsers[n].nValues = 0;
    s_objControl.nUsers = n + 1;
}

/* Set by the control file: a stopped server reports "stopped" from then on, for a host in
 * another process that waits for the stop. */
static bool s_bStopEndsServer = false;
/* Set by the control file: a save never finishes, as a slow game's long save. */
static bool s_bSaveHangs = false;
/* Set by the control file: as a game that writes the rest of its save while it stops, a server
 * told to stop writes "written_on_stop.dat" into the folder of its last save (once). */
static bool s_bStopWritesSave = false;
/* Set by the control file: the one server attribute the game defines. */
static char s_szServerAttrName[64];
/* Set by the control file: the game asks its host for a save of its own and then to be
 * suspended (see RequestOwnSaveAndSuspend). */
static bool s_bRequestsSaveAndSuspend = false;

/* Set by the control file: a launch the test holds. The server reports "starting" until this
 * file exists, and "<file>.waiting" is made once it has been asked while held. */
static char s_szStartGate[512];

/* Set by the control file: saves the test holds. A save reports "running" until this file
 * exists, and "<file>.waiting" is made once one has begun while held. */
static char s_szSaveGate[512];
/* The slot of the save now held at the save gate; a second held save replaces the first here. */
static int32_t* s_pnHeldSave;

/* Tells the test that something waits at the gate: "<gate>.waiting". */
static void MarkWaitingAt(const char* szGate)
{
    /* The 16 extra bytes hold ".waiting" and the terminator. */
    char szWaiting[512 + 16];
    snprintf(szWaiting, sizeof(szWaiting), "%s.waiting", szGate);
    FILE* pFile = fopen(szWaiting, "w");
    if (pFile)
        fclose(pFile);
}

/* Holds only when a save gate is configured and its file does not yet exist; the slot is set to 0
   so status polls report the save as still running. */
static void HoldSave(int32_t* pnOperation)
{
    if (!pnOperation || !s_szSaveGate[0] || access(s_szSaveGate, F_OK) == 0)
        return;
    *pnOperation = 0;
    __atomic_store_n(&s_pnHeldSave, pnOperation, __ATOMIC_SEQ_CST);
    MarkWaitingAt(s_szSaveGate);
}

/* A held save ends once its gate file exists. */
static void ReleaseHeldSave(void* pvOperation)
{
    /* Runs at each status poll: only the held slot is affected, and only once the gate file exists
       is it set to 1 and the hold cleared. */
    if (pvOperation && pvOperation == __atomic_load_n(&s_pnHeldSave, __ATOMIC_SEQ_CST) &&
        access(s_szSaveGate, F_OK) == 0)
    {
        *(int32_t*)pvOperation = 1;
        __atomic_store_n(&s_pnHeldSave, NULL, __ATOMIC_SEQ_CST);
    }
}

/* While the start gate file is missing every poll reports 0 and marks the gate as waited at; those
   polls are not counted, so the status list starts from its first entry once the gate opens. */
static int32_t ServerStatus(void)
{
    if (s_szStartGate[0] && access(s_szStartGate, F_OK) != 0)
    {
        MarkWaitingAt(s_szStartGate);
        return 0;
    }
    return NextStatus(s_objControl.anServerStatus, s_objControl.nServerStatuses, &s_nServerPolls);
}

/* Read at each init from $HOME, so a host in another process can be steered without
   QMTestExt_Control. Each line is tried against the keys in order and the first match wins;
   unknown lines are ignored. The gate keys have empty branches because sscanf has already stored
   the path in the gate buffer. */
static void ReadControlFile(void)
{
    const char* szHome = getenv("HOME");
    char szPath[1024];
    if (!szHome)
        return;
    snprintf(szPath, sizeof(szPath), "%s/quillmoor_test_extension.ctl", szHome);
    FILE* pFile = fopen(szPath, "r");
    if (!pFile)
        return;
    char szLine[256];
    while (fgets(szLine, sizeof(szLine), pFile))
    {
        /* Each numeric key is parsed as an integer; any non-zero value turns a flag on. */
        int n = 0;
        if (sscanf(szLine, "init=%d", &n) == 1)
            s_objControl.bInitResult = n != 0;
        else if (sscanf(szLine, "operation_status=%d", &n) == 1)
            s_objControl.nOperationStatus = n;
        else if (sscanf(szLine, "server_status=%d", &n) == 1)
        {
            /* A single server_status replaces the whole list with one entry, so every poll reports
               it. */
            s_objControl.anServerStatus[0] = n;
            s_objControl.nServerStatuses = 1;
        }
        else if (sscanf(szLine, "server_attribute=%63s", s_szServerAttrName) == 1)
        {
            /* The %63s conversion stops at whitespace and fits the 64-byte name buffer; the one
               attribute starts with value and display "initial". */
            s_objControl.aServerAttrs[0].szName = s_szServerAttrName;
            s_objControl.aServerAttrs[0].szValue = s_objControl.aServerAttrs[0].szDisplay = "initial";
            s_objControl.nServerAttrs = 1;
        }
        else if (sscanf(szLine, "start_gate=%511s", s_szStartGate) == 1)
        {
        }
        else if (sscanf(szLine, "save_gate=%511s", s_szSaveGate) == 1)
        {
        }
        else if (sscanf(szLine, "save_hangs=%d", &n) == 1)
            s_bSaveHangs = n != 0;
        else if (sscanf(szLine, "stop_writes_save=%d", &n) == 1)
            s_bStopWritesSave = n != 0;
        else if (sscanf(szLine, "keeps_state=%d", &n) == 1)
            s_bKeepsState = n != 0;
        else if (sscanf(szLine, "stop_ends_server=%d", &n) == 1)
            s_bStopEndsServer = n != 0;
        else if (sscanf(szLine, "requests_save_and_suspend=%d", &n) == 1)
            s_bRequestsSaveAndSuspend = n != 0;
        else if (sscanf(szLine, "save_writes_file=%d", &n) == 1)
            s_objControl.bSaveWritesFile = n != 0;
        else if (sscanf(szLine, "client_status=%d", &n) == 1)
        {
            /* A single client_status likewise replaces the client list with one entry. */
            s_objControl.anClientStatus[0] = n;
            s_objControl.nClientStatuses = 1;
        }
    }
    fclose(pFile);
}

/* Writes save.dat into the folder unless save_writes_file turned it off or the folder is null; a
   file that cannot be opened is skipped without error. */
static void WriteSave(const char* szDir)
{
    char szPath[1024];
    if (!s_objControl.bSaveWritesFile || !szDir)
        return;
    snprintf(szPath, sizeof(szPath), "%s/save.dat", szDir);
    FILE* pFile = fopen(szPath, "w");
    if (pFile)
    {
        fputs("saved game\n", pFile);
        fclose(pFile);
    }
}

/* ---- Generation 2 ---- */
#if defined(QM_TX_GEN2)

static void RecordPlayable2(const QX2Playable* pPlayable)
{
    /* nLastLayerDirs keeps the host's full count even when only the first QM_TX_MAX folders are
       copied. */
    s_objControl.nLastLayerDirs = pPlayable->m_nLayerDirs;
    for (uint32_t i = 0; i < pPlayable->m_nLayerDirs && i < QM_TX_MAX; ++i)
        Copy(s_objControl.aszLastLayerDirs[i], pPlayable->m_aszLayerDirs[i]);
    Copy(s_objControl.szLastParameters, pPlayable->m_szParameters);
    Copy(s_objControl.szLastLocale, pPlayable->m_szLocale);
}

/* Records what the host passed, then resets the client poll count so each start walks the client
   status list from its first entry. */
static bool X2_StartClient(QX2Client pClient, const QX2Playable* pPlayable, const char* szConnect,
                           const char* szPocketID, const char* szUserID, const QXClientResolution* pResolution,
                           uint32_t nRenderParent)
{
    (void)pClient;
    Record("QX2_StartClient", szConnect);
    RecordPlayable2(pPlayable);
    Copy(s_objControl.szLastAddress, szConnect);
    Copy(s_objControl.szLastPocketId, szPocketID);
    Copy(s_objControl.szLastUserId, szUserID);
    s_objControl.objLastResolution = *pResolution;
    s_objControl.nLastRenderParent = nRenderParent;
    s_nClientPolls = 0;
    return s_objControl.bStartResult;
}

/* As X2_StartClient, with a controller recorded instead of a resolution and render parent. */
static bool X2_StartHeadlessClient(QX2Client pClient, const QX2Playable* pPlayable, const char* szController,
                                   const char* szConnect, const char* szPocketID, const char* szUserID)
{
    (void)pClient;
    Record("QX2_StartHeadlessClient", szConnect);
    RecordPlayable2(pPlayable);
    Copy(s_objControl.szLastController, szController);
    Copy(s_objControl.szLastAddress, szConnect);
    Copy(s_objControl.szLastPocketId, szPocketID);
    Copy(s_objControl.szLastUserId, szUserID);
    s_nClientPolls = 0;
    return s_objControl.bStartResult;
}

/* Resets the server poll count so each start walks the server status list from its first entry. */
static bool X2_StartServer(QX2Server pServer, const QX2Playable* pPlayable, const char* szAddress,
                           const char* szPocketID)
{
    (void)pServer;
    Record("QX2_StartServer", szAddress);
    RecordPlayable2(pPlayable);
    Copy(s_objControl.szLastAddress, szAddress);
    Copy(s_objControl.szLastPocketId, szPocketID);
    s_nServerPolls = 0;
    return s_objControl.bStartResult;
}

static bool X2_StopClient(QX2Client p) { (void)p; Record("QX2_StopClient", NULL); return s_objControl.bStopResult; }
/* With stop_writes_save and a known save folder, writes a file there and logs whether it could;
   clearing the folder name makes that happen once per save. With stop_ends_server every later poll
   reports 3. */
static bool X2_StopServer(QX2Server p)
{
    (void)p;
    Record("QX2_StopServer", NULL);
    if (s_bStopWritesSave && s_szLastSaveDir[0])
    {
        char szPath[sizeof(s_szLastSaveDir) + 32];
        snprintf(szPath, sizeof(szPath), "%s/written_on_stop.dat", s_szLastSaveDir);
        FILE* pFile = fopen(szPath, "w");
        if (pFile)
        {
            fputs("written as the server stopped\n", pFile);
            fclose(pFile);
        }
        LogGameLine("X2_StopServer", pFile ? "wrote into the save's folder as the server stopped"
                                           : "the save's folder was gone as the server stopped");
        s_szLastSaveDir[0] = 0;
    }
    if (s_bStopEndsServer)
    {
        s_objControl.anServerStatus[0] = 3;
        s_objControl.nServerStatuses = 1;
        s_nServerPolls = 0;
    }
    return s_objControl.bStopResult;
}
static bool X2_DestroyClient(QX2Client p) { (void)p; Record("QX2_DestroyClient", NULL); return s_objControl.bDestroyResult; }
static bool X2_DestroyServer(QX2Server p) { (void)p; Record("QX2_DestroyServer", NULL); return s_objControl.bDestroyResult; }

/* Walks the client status list one entry per poll. */
static int32_t X2_GetClientStatus(QX2Client p)
{
    (void)p;
    Record("QX2_GetClientStatus", NULL);
    return NextStatus(s_objControl.anClientStatus, s_objControl.nClientStatuses, &s_nClientPolls);
}

static int32_t X2_GetServerStatus(QX2Server p)
{
    (void)p;
    Record("QX2_GetServerStatus", NULL);
    return ServerStatus();
}

/* Every definition has the same fixed shape, an int with minimum "0" and lengths 1 to 9, and only
   the name and display come from the control block; the valid-values array is asked for even when
   nValidValues is 0. */
static void FillAttrDefs2(QX2AttrDef* pDefs, const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    for (uint32_t i = 0; i < nCount; ++i)
    {
        pDefs[i].m_szType = Alloc8("int");
        pDefs[i].m_szName = Alloc8(aAttrs[i].szName);
        pDefs[i].m_szDisplayName = Alloc8(aAttrs[i].szDisplay);
        pDefs[i].m_bHasMinLength = true;
        pDefs[i].m_bIsMutex = true;
        pDefs[i].m_szMinValue = Alloc8("0");
        pDefs[i].m_nMinLength = 1;
        pDefs[i].m_nMaxLength = 9;
        pDefs[i].m_nValidValues = s_objControl.nValidValues;
        pDefs[i].m_pValidValues =
            s_pQM2->QM2_AllocAttrValueArray(s_pQM2->m_pvContext, (int32_t)s_objControl.nValidValues);
        for (uint32_t j = 0; j < s_objControl.nValidValues; ++j)
        {
            pDefs[i].m_pValidValues[j].m_szValue = Alloc8(g_aszValid[j % 4]);
            pDefs[i].m_pValidValues[j].m_szDisplay = Alloc8("shown");
        }
    }
}

/* A count of 0 gives NULL without asking the host for an array. */
static QX2AttrDef* NewAttrDefs2(const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    if (nCount == 0)
        return NULL;
    QX2AttrDef* pDefs = s_pQM2->QM2_AllocAttrDefArray(s_pQM2->m_pvContext, (int32_t)nCount);
    FillAttrDefs2(pDefs, aAttrs, nCount);
    return pDefs;
}

/* One value and display pair per attribute, taken from the control block. */
static QX2AttrValue* NewValues2(const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    if (nCount == 0)
        return NULL;
    QX2AttrValue* pValues = s_pQM2->QM2_AllocAttrValueArray(s_pQM2->m_pvContext, (int32_t)nCount);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        pValues[i].m_szValue = Alloc8(aAttrs[i].szValue);
        pValues[i].m_szDisplay = Alloc8(aAttrs[i].szDisplay);
    }
    return pValues;
}

/* The game's own save and suspend (control file "requests_save_and_suspend"): once its pocket
 * id is set it asks for a save with its save id, follows the host's operation to its end and
 * waits for the save's notice; a failed save is asked for again. Then it asks to be suspended,
 * with a resume time. A pocket server polls the server data about once a second, and only once
 * the pocket id is set, which is what drives these steps; they all run on that polling thread
 * but the notice, which comes from the save's thread. */
enum
{
    /* The save id the game uses for its own save; X2_NotifySaveFinished passes a notice to this
       machine only for this id. */
    OWN_SAVE_ID = 7,
    /* Marks that no notice has arrived for the current attempt. */
    OWN_NOTICE_NONE = -1
};
/* The steps run in this order; a failed save goes back to OWN_SAVE_TO_ASK. */
enum OwnSaveStep
{
    OWN_WAITING_FOR_POCKET_ID,
    OWN_SAVE_TO_ASK,
    OWN_SAVING,
    OWN_SUSPEND_TO_ASK,
    OWN_DONE
};
/* Moved on only by X2_SetPocketId and by RequestOwnSaveAndSuspend; QMTestExt_Reset does not touch
   it. */
static enum OwnSaveStep s_eOwnSaveStep = OWN_WAITING_FOR_POCKET_ID;
static void* s_pvOwnSave;                          /* the host's operation of the save */
static int32_t s_nOwnSaveNotice = OWN_NOTICE_NONE; /* the save's result, once noticed */

/* Logs through the generation-2 host. */
static void LogOwnSave(const char* szText)
{
    s_pQM2->QM2_LogMessage(s_pQM2->m_pvContext, 7, "RequestOwnSaveAndSuspend", "TestExtension.c", __LINE__, szText);
}

/* Takes at most one step per call and does nothing unless requests_save_and_suspend was set. */
static void RequestOwnSaveAndSuspend(QX2Server pServer)
{
    void* pvContext = s_pQM2->m_pvContext;
    if (!s_bRequestsSaveAndSuspend)
        return;
    switch (s_eOwnSaveStep)
    {
    case OWN_SAVE_TO_ASK:
        /* The notice is cleared before asking, so one left from an earlier attempt is not taken
           for this one. */
        __atomic_store_n(&s_nOwnSaveNotice, OWN_NOTICE_NONE, __ATOMIC_SEQ_CST);
        /* When the host gives no operation the step stays put and the save is asked for again on
           the next poll. */
        s_pvOwnSave = s_pQM2->QM2_RequestSaveWithID(pvContext, pServer, "own save", OWN_SAVE_ID);
        if (s_pvOwnSave)
        {
            LogOwnSave("own save asked for");
            s_eOwnSaveStep = OWN_SAVING;
        }
        return;
    case OWN_SAVING:
    {
        /* A pending save leaves the step unchanged, to be polled again on the next call. */
        const int32_t nStatus = s_pQM2->QM2_GetOperationStatus(pvContext, s_pvOwnSave);
        if (nStatus == QX_OPER_STATUS_PENDING)
            return;
        /* Every non-pending status hands the operation back to the host before deciding the next
           step. */
        s_pQM2->QM2_FinishOperation(pvContext, s_pvOwnSave);
        s_pvOwnSave = NULL;
        const int32_t nNotice = __atomic_load_n(&s_nOwnSaveNotice, __ATOMIC_SEQ_CST);
        /* Going on to the suspend needs both a finished operation and a success notice from the
           save's thread. */
        if (nStatus == QX_OPER_STATUS_FINISHED && nNotice == SAVE_SUCCEEDED)
        {
            LogOwnSave("own save finished and noticed");
            s_eOwnSaveStep = OWN_SUSPEND_TO_ASK;
        }
        else if (nStatus == QX_OPER_STATUS_FINISHED)
        {
            /* The host reports the save done without telling the game: nothing more is asked. */
            LogOwnSave("own save finished without its notice");
            s_eOwnSaveStep = OWN_DONE;
        }
        else
        {
            /* Any other status counts as a failure and the save is asked for again on the next
               poll. */
            LogOwnSave("own save failed, asking again");
            s_eOwnSaveStep = OWN_SAVE_TO_ASK;
        }
        return;
    }
    case OWN_SUSPEND_TO_ASK:
    {
        /* The resume time is a fixed value built here; if the host refuses the suspend, it is
           asked for again on the next poll. */
        const QMDateTime objResume = {2030, 6, 15, 10, 20, 30};
        if (s_pQM2->QM2_SuspendPocket(pvContext, pServer, &objResume))
        {
            LogOwnSave("suspend asked for");
            s_eOwnSaveStep = OWN_DONE;
        }
        return;
    }
    /* Nothing to do before the pocket id is set or after the suspend was asked for. */
    case OWN_WAITING_FOR_POCKET_ID:
    case OWN_DONE:
        return;
    }
}

/* The own-save steps run first, even when bDataResult makes the call fail. Every string and array
   handed out comes from the host's allocators; the user array is asked for only when there are
   users. */
static bool X2_GetServerData(QX2Server p, QX2ServerData* pData)
{
    Record("QX2_GetServerData", NULL);
    RequestOwnSaveAndSuspend(p);
    if (!s_objControl.bDataResult)
        return false;
    pData->m_szAddress = Alloc8(s_objControl.szServerAddress);
    pData->m_nServerValue = s_objControl.nServerValue;
    pData->m_nServerAttrDefs = s_objControl.nServerAttrs;
    pData->m_pServerAttrDefs = NewAttrDefs2(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_pServerAttrValues = NewValues2(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_nUserAttrDefs = s_objControl.nUserAttrs;
    pData->m_pUserAttrDefs = NewAttrDefs2(s_objControl.aUserAttrs, s_objControl.nUserAttrs);
    pData->m_nUsers = s_objControl.nUsers;
    if (s_objControl.nUsers)
        pData->m_pUsers = s_pQM2->QM2_AllocUserArray(s_pQM2->m_pvContext, (int32_t)s_objControl.nUsers);
    for (uint32_t i = 0; i < s_objControl.nUsers; ++i)
    {
        const QMTestExtUser* pUser = &s_objControl.aUsers[i];
        pData->m_pUsers[i].m_szName = Alloc8(pUser->szName);
        pData->m_pUsers[i].m_szID = Alloc8(pUser->szID);
        pData->m_pUsers[i].m_bConnected = pUser->bConnected;
        pData->m_pUsers[i].m_nValues = pUser->nValues;
        /* A user's value array is asked for only when it has values; each value also serves as its
           display. */
        if (pUser->nValues)
            pData->m_pUsers[i].m_pValues = s_pQM2->QM2_AllocAttrValueArray(s_pQM2->m_pvContext, (int32_t)pUser->nValues);
        for (uint32_t j = 0; j < pUser->nValues; ++j)
        {
            pData->m_pUsers[i].m_pValues[j].m_szValue = Alloc8(pUser->aszValues[j]);
            pData->m_pUsers[i].m_pValues[j].m_szDisplay = Alloc8(pUser->aszValues[j]);
        }
    }
    return true;
}

/* Reports the server attributes as the client's attributes and values. */
static bool X2_GetClientData(QX2Client p, QX2ClientData* pData)
{
    (void)p;
    Record("QX2_GetClientData", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pData->m_objResolution = s_objControl.objClientResolution;
    pData->m_nAttrDefs = s_objControl.nServerAttrs;
    pData->m_pAttrDefs = NewAttrDefs2(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_pAttrValues = NewValues2(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    return true;
}

/* Gives the same configured value and display for any name; only the name is recorded. */
static bool AttrAnswer2(const char* szEntry, const char* szName, QX2AttrValue* pValue)
{
    Record(szEntry, szName);
    if (!s_objControl.bAttrResult)
        return false;
    pValue->m_szValue = Alloc8(s_objControl.szAttrValue);
    pValue->m_szDisplay = Alloc8(s_objControl.szAttrDisplay);
    return true;
}

static bool X2_GetClientAttrValue(QX2Client p, const char* szName, QX2AttrValue* pValue)
{
    (void)p;
    return AttrAnswer2("QX2_GetClientAttrValue", szName, pValue);
}

static bool X2_GetServerAttrValue(QX2Server p, const char* szName, QX2AttrValue* pValue)
{
    (void)p;
    return AttrAnswer2("QX2_GetServerAttrValue", szName, pValue);
}

static bool X2_GetUserAttrValue(QX2Server p, const char* szUserID, const char* szName, QX2AttrValue* pValue)
{
    (void)p;
    /* The user id is recorded before the common answer. */
    Copy(s_objControl.szLastUserId, szUserID);
    return AttrAnswer2("QX2_GetUserAttrValue", szName, pValue);
}

static void* X2_SetClientResolution(QX2Client p, const QXClientResolution* pResolution)
{
    (void)p;
    /* The resolution is copied whole before the operation is made. */
    s_objControl.objLastResolution = *pResolution;
    return NewOperation("QX2_SetClientResolution", NULL);
}

static void* X2_SetClientAttrValue(QX2Client p, const char* szName, const char* szValue)
{
    (void)p;
    (void)szValue;
    return NewOperation("QX2_SetClientAttrValue", szName);
}

/* Records the id and keeps the user when keeps_state is on, then opens the operation. */
static void* X2_Join(QX2Server p, const char* szName, const char* szID)
{
    (void)p;
    Copy(s_objControl.szLastUserId, szID);
    KeepJoinedUser(szName, szID);
    return NewOperation("QX2_Join", szName);
}

static void* X2_Leave(QX2Server p, const char* szID) { (void)p; return NewOperation("QX2_Leave", szID); }

/* The file is written before the operation exists. save_hangs leaves the operation at 0 for good,
   while a save gate holds it at 0 until the gate file exists. The folder and handle are kept for
   X2_StopServer and FinishOperation; when no slot is free the kept handle becomes NULL. */
static void* X2_Save(QX2Server p, const char* szDir)
{
    (void)p;
    WriteSave(szDir);
    int32_t* pnOperation = (int32_t*)NewOperation("QX2_Save", szDir);
    if (pnOperation && s_bSaveHangs)
        *pnOperation = 0;
    HoldSave(pnOperation);
    /* A null folder is kept as an empty name, so a later stop writes nothing. */
    snprintf(s_szLastSaveDir, sizeof(s_szLastSaveDir), "%s", szDir ? szDir : "");
    __atomic_store_n(&s_pvLastSave, (void*)pnOperation, __ATOMIC_SEQ_CST);
    return pnOperation;
}

static void* X2_SetServerAttrValue(QX2Server p, const char* szName, const char* szValue)
{
    (void)p;
    KeepServerAttrValue(szName, szValue);
    return NewOperation("QX2_SetServerAttrValue", szName);
}

static void* X2_SetUserAttrValue(QX2Server p, const char* szID, const char* szName, const char* szValue)
{
    (void)p;
    (void)szValue;
    Copy(s_objControl.szLastUserId, szID);
    return NewOperation("QX2_SetUserAttrValue", szName);
}

/* Records the save id and result; the own save's notice is stored atomically because it arrives on
   the save's thread, not the polling one. */
static bool X2_NotifySaveFinished(QX2Server p, int32_t nSaveID, int32_t eResult)
{
    (void)p;
    Record("QX2_NotifySaveFinished", NULL);
    s_objControl.anLastWords[0] = nSaveID;
    s_objControl.anLastWords[1] = eResult;
    if (nSaveID == OWN_SAVE_ID)
        __atomic_store_n(&s_nOwnSaveNotice, eResult, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&s_objControl.nSaveFinishedCalls, 1, __ATOMIC_SEQ_CST);
    return true;
}

/* Only the first call moves the own-save machine from waiting; later calls just open an operation. */
static void* X2_SetPocketId(QX2Server p, const char* szID)
{
    (void)p;
    if (s_eOwnSaveStep == OWN_WAITING_FOR_POCKET_ID)
        s_eOwnSaveStep = OWN_SAVE_TO_ASK;
    return NewOperation("QX2_SetPocketId", szID);
}

static char* X2_GetPocketId(QX2Server p)
{
    (void)p;
    Record("QX2_GetPocketId", NULL);
    return Alloc8(s_objControl.szPocketId);
}

/* Sets the keep flag of at most eight layers, the size of abKeep. */
static bool X2_GetSaveResults(QX2Server p, void* pvOperation, QX2SaveResults* pResults)
{
    (void)p;
    (void)pvOperation;
    Record("QX2_GetSaveResults", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pResults->m_szPlayableParams = Alloc8(s_objControl.szSaveParams);
    for (uint32_t i = 0; i < pResults->m_nLayers && i < 8; ++i)
        pResults->m_pLayers[i].m_bKeep = s_objControl.abKeep[i];
    return true;
}

static bool X2_HandleInputEvent(QX2Client p, int32_t nWord1, int32_t nWord2)
{
    (void)p;
    Record("QX2_HandleInputEvent", NULL);
    s_objControl.anLastWords[0] = nWord1;
    s_objControl.anLastWords[1] = nWord2;
    return true;
}

/* The callback is called at once, before this entry returns. */
static bool X2_SetFrameRenderedCallback(QX2Client p, QXFrameRenderedCallback pfCallback, void* pvUserData)
{
    (void)p;
    Record("QX2_SetFrameRenderedCallbackV7", NULL);
    pfCallback(pvUserData);
    return true;
}

/* Reads the control file first so its settings, init included, apply to this init. Installs every
   generation-2 entry and reports table version 7. */
QM_TX_EXPORT bool QX2_Init(QM2Funcs* pQMFuncs, QX2Funcs* pQXFuncs)
{
    ReadControlFile();
    ++s_objControl.nInitCalls;
    s_objControl.pQM2Funcs = s_pQM2 = pQMFuncs;
    s_objControl.pQX2Funcs = pQXFuncs;
    pQXFuncs->m_version = 7;
    pQXFuncs->QX2_GetOperationStatus = OperationStatus;
    pQXFuncs->QX2_FinishOperation = FinishOperation;
    pQXFuncs->QX2_StartClient = X2_StartClient;
    pQXFuncs->QX2_StopClient = X2_StopClient;
    pQXFuncs->QX2_DestroyClient = X2_DestroyClient;
    pQXFuncs->QX2_GetClientStatus = X2_GetClientStatus;
    pQXFuncs->QX2_GetClientData = X2_GetClientData;
    pQXFuncs->QX2_GetClientAttrValue = X2_GetClientAttrValue;
    pQXFuncs->QX2_SetClientResolution = X2_SetClientResolution;
    pQXFuncs->QX2_SetClientAttrValue = X2_SetClientAttrValue;
    pQXFuncs->QX2_StopServer = X2_StopServer;
    pQXFuncs->QX2_DestroyServer = X2_DestroyServer;
    pQXFuncs->QX2_GetServerStatus = X2_GetServerStatus;
    pQXFuncs->QX2_GetServerData = X2_GetServerData;
    pQXFuncs->QX2_GetServerAttrValue = X2_GetServerAttrValue;
    pQXFuncs->QX2_GetUserAttrValue = X2_GetUserAttrValue;
    pQXFuncs->QX2_Join = X2_Join;
    pQXFuncs->QX2_Leave = X2_Leave;
    pQXFuncs->QX2_Save = X2_Save;
    pQXFuncs->QX2_SetServerAttrValue = X2_SetServerAttrValue;
    pQXFuncs->QX2_SetUserAttrValue = X2_SetUserAttrValue;
    pQXFuncs->QX2_NotifySaveFinished = X2_NotifySaveFinished;
    pQXFuncs->QX2_SetPocketId = X2_SetPocketId;
    pQXFuncs->QX2_GetPocketId = X2_GetPocketId;
    pQXFuncs->QX2_GetSaveResults = X2_GetSaveResults;
    pQXFuncs->QX2_StartServer = X2_StartServer;
    pQXFuncs->QX2_HandleInputEvent = X2_HandleInputEvent;
    pQXFuncs->QX2_StartHeadlessClient = X2_StartHeadlessClient;
    pQXFuncs->QX2_SetFrameRenderedCallbackV7 = X2_SetFrameRenderedCallback;
    if (s_objControl.bLogOnInit)
        pQMFuncs->QM2_LogMessage(pQMFuncs->m_pvContext, 7, "QX2_Init", "TestExtension.c", 1, "test extension up");
#if defined(QM_TX_INIT_FALSE)
    /* This variant fails init whatever the control block says. */
    return false;
#else
    return s_objControl.bInitResult;
#endif
}

#if !defined(QM_TX_NO_CLEANUP2)
/* Only counts calls. */
QM_TX_EXPORT void QX2_Cleanup(void)
{
    ++s_objControl.nCleanupCalls;
}
#endif

#endif /* QM_TX_GEN2 */

/* ---- Generation 1 ---- */
#if defined(QM_TX_GEN1)

#ifndef QM_TX_GEN1_VERSION
#define QM_TX_GEN1_VERSION 8
#endif

/* As RecordPlayable2, with UTF-16 converted to UTF-8. */
static void RecordPlayable1(const QXPlayable* pPlayable)
{
    s_objControl.nLastLayerDirs = pPlayable->m_nLayerDirs;
    for (uint32_t i = 0; i < pPlayable->m_nLayerDirs && i < QM_TX_MAX; ++i)
        From16(s_objControl.aszLastLayerDirs[i], pPlayable->m_aszLayerDirs[i]);
    From16(s_objControl.szLastParameters, pPlayable->m_szParameters);
    From16(s_objControl.szLastLocale, pPlayable->m_szLocale);
}

/* A null text stays null, so Record keeps the previous text. */
static void Record16(const char* szEntry, const QMChar* szText)
{
    char szUtf8[QM_TX_TEXT];
    From16(szUtf8, szText);
    Record(szEntry, szText ? szUtf8 : NULL);
}

/* Shared by the three client start entries; only the version-8 entry passes a pocket id, so the
   others leave the last recorded pocket id unchanged. */
static bool StartClient1(const char* szEntry, const QXPlayable* pPlayable, const QMChar* szConnect,
                         const QMChar* szPocketID, const QMChar* szUserID, const QXClientResolution* pResolution,
                         uint32_t nRenderParent)
{
    Record16(szEntry, szConnect);
    RecordPlayable1(pPlayable);
    From16(s_objControl.szLastAddress, szConnect);
    if (szPocketID)
        From16(s_objControl.szLastPocketId, szPocketID);
    From16(s_objControl.szLastUserId, szUserID);
    s_objControl.objLastResolution = *pResolution;
    s_objControl.nLastRenderParent = nRenderParent;
    s_nClientPolls = 0;
    return s_objControl.bStartResult;
}

static bool X_StartClient(QXClient p, const QXPlayable* pPlayable, const QMChar* szConnect, const QMChar* szUserID,
                          const QXClientResolution* pResolution, uint32_t nRenderParent)
{
    (void)p;
    return StartClient1("QX_StartClient", pPlayable, szConnect, NULL, szUserID, pResolution, nRenderParent);
}

static bool X_StartClientV3(QXClient p, const QXPlayable* pPlayable, const QMChar* szConnect, const QMChar* szUserID,
                            const QXClientResolution* pResolution, uint32_t nRenderParent)
{
    (void)p;
    return StartClient1("QX_StartClientV3", pPlayable, szConnect, NULL, szUserID, pResolution, nRenderParent);
}

static bool X_StartClientV8(QXClient p, const QXPlayable* pPlayable, const QMChar* szConnect, const QMChar* szPocketID,
                            const QMChar* szUserID, const QXClientResolution* pResolution, uint32_t nRenderParent)
{
    (void)p;
    return StartClient1("QX_StartClientV8", pPlayable, szConnect, szPocketID, szUserID, pResolution, nRenderParent);
}

/* Shared by both server start entries; a null pocket id leaves the last recorded one unchanged. */
static bool StartServer1(const char* szEntry, const QXPlayable* pPlayable, const QMChar* szAddress,
                         const QMChar* szPocketID)
{
    Record16(szEntry, szAddress);
    RecordPlayable1(pPlayable);
    From16(s_objControl.szLastAddress, szAddress);
    if (szPocketID)
        From16(s_objControl.szLastPocketId, szPocketID);
    s_nServerPolls = 0;
    return s_objControl.bStartResult;
}

static bool X_StartServer(QXServer p, const QXPlayable* pPlayable, const QMChar* szAddress)
{
    (void)p;
    return StartServer1("QX_StartServer", pPlayable, szAddress, NULL);
}

static bool X_StartServerV8(QXServer p, const QXPlayable* pPlayable, const QMChar* szAddress, const QMChar* szPocketID)
{
    (void)p;
    return StartServer1("QX_StartServerV8", pPlayable, szAddress, szPocketID);
}

static bool X_StopClient(QXClient p) { (void)p; Record("QX_StopClient", NULL); return s_objControl.bStopResult; }
static bool X_StopServer(QXServer p) { (void)p; Record("QX_StopServer", NULL); return s_objControl.bStopResult; }
static bool X_DestroyClient(QXClient p) { (void)p; Record("QX_DestroyClient", NULL); return s_objControl.bDestroyResult; }
static bool X_DestroyServer(QXServer p) { (void)p; Record("QX_DestroyServer", NULL); return s_objControl.bDestroyResult; }

static int32_t X_GetClientStatus(QXClient p)
{
    (void)p;
    Record("QX_GetClientStatus", NULL);
    return NextStatus(s_objControl.anClientStatus, s_objControl.nClientStatuses, &s_nClientPolls);
}

static int32_t X_GetServerStatus(QXServer p)
{
    (void)p;
    Record("QX_GetServerStatus", NULL);
    return ServerStatus();
}

/* Version-1 definitions: strings as valid values. */
static QXAttrDef* NewAttrDefs1(const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    if (nCount == 0)
        return NULL;
    /* Version-1 definitions carry valid values as a plain string array, without displays. */
    QXAttrDef* pDefs = s_pQM->QM_AllocAttrDefArray(s_pQM->m_pvContext, (int32_t)nCount);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        pDefs[i].m_szType = Alloc16("int");
        pDefs[i].m_szName = Alloc16(aAttrs[i].szName);
        pDefs[i].m_bHasMinLength = true;
        pDefs[i].m_bIsMutex = true;
        pDefs[i].m_szMinValue = Alloc16("0");
        pDefs[i].m_nMinLength = 1;
        pDefs[i].m_nMaxLength = 9;
        pDefs[i].m_nValidValues = s_objControl.nValidValues;
        pDefs[i].m_aszValidValues = s_pQM->QM_AllocStringArray(s_pQM->m_pvContext, (int32_t)s_objControl.nValidValues);
        for (uint32_t j = 0; j < s_objControl.nValidValues; ++j)
            pDefs[i].m_aszValidValues[j] = Alloc16(g_aszValid[j % 4]);
    }
    return pDefs;
}

/* Version-4 definitions add a display name and value and display pairs, as the generation-2 ones
   do. */
static QXAttrDefV4* NewAttrDefs4(const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    if (nCount == 0)
        return NULL;
    QXAttrDefV4* pDefs = s_pQM->QM_AllocAttrDefArrayV4(s_pQM->m_pvContext, (int32_t)nCount);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        pDefs[i].m_szType = Alloc16("int");
        pDefs[i].m_szName = Alloc16(aAttrs[i].szName);
        pDefs[i].m_szDisplayName = Alloc16(aAttrs[i].szDisplay);
        pDefs[i].m_bHasMinLength = true;
        pDefs[i].m_bIsMutex = true;
        pDefs[i].m_szMinValue = Alloc16("0");
        pDefs[i].m_nMinLength = 1;
        pDefs[i].m_nMaxLength = 9;
        pDefs[i].m_nValidValues = s_objControl.nValidValues;
        pDefs[i].m_pValidValues = s_pQM->QM_AllocAttrValueArray(s_pQM->m_pvContext, (int32_t)s_objControl.nValidValues);
        for (uint32_t j = 0; j < s_objControl.nValidValues; ++j)
        {
            pDefs[i].m_pValidValues[j].m_szValue = Alloc16(g_aszValid[j % 4]);
            pDefs[i].m_pValidValues[j].m_szDisplay = Alloc16("shown");
        }
    }
    return pDefs;
}

/* Values only, without displays, as version-1 server and client data carry them. */
static QMChar** NewStrings1(const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    if (nCount == 0)
        return NULL;
    QMChar** a = s_pQM->QM_AllocStringArray(s_pQM->m_pvContext, (int32_t)nCount);
    for (uint32_t i = 0; i < nCount; ++i)
        a[i] = Alloc16(aAttrs[i].szValue);
    return a;
}

static QXAttrValue* NewValues1(const QMTestExtAttr* aAttrs, uint32_t nCount)
{
    if (nCount == 0)
        return NULL;
    QXAttrValue* a = s_pQM->QM_AllocAttrValueArray(s_pQM->m_pvContext, (int32_t)nCount);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        a[i].m_szValue = Alloc16(aAttrs[i].szValue);
        a[i].m_szDisplay = Alloc16(aAttrs[i].szDisplay);
    }
    return a;
}

/* Each value doubles as its display; a user without values gets NULL. */
static QXAttrValue* NewUserValues1(const QMTestExtUser* pUser)
{
    if (pUser->nValues == 0)
        return NULL;
    QXAttrValue* a = s_pQM->QM_AllocAttrValueArray(s_pQM->m_pvContext, (int32_t)pUser->nValues);
    for (uint32_t j = 0; j < pUser->nValues; ++j)
    {
        a[j].m_szValue = Alloc16(pUser->aszValues[j]);
        a[j].m_szDisplay = Alloc16(pUser->aszValues[j]);
    }
    return a;
}

/* Version-1 users carry values as strings and have no connected flag; unlike generation 2, no
   own-save steps run here. */
static bool X_GetServerData(QXServer p, QXServerData* pData)
{
    (void)p;
    Record("QX_GetServerData", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pData->m_szAddress = Alloc16(s_objControl.szServerAddress);
    pData->m_nServerValue = s_objControl.nServerValue;
    pData->m_nServerAttrDefs = s_objControl.nServerAttrs;
    pData->m_pServerAttrDefs = NewAttrDefs1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_pServerAttrValues = NewStrings1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_nUserAttrDefs = s_objControl.nUserAttrs;
    pData->m_pUserAttrDefs = NewAttrDefs1(s_objControl.aUserAttrs, s_objControl.nUserAttrs);
    pData->m_nUsers = s_objControl.nUsers;
    if (s_objControl.nUsers)
        pData->m_pUsers = s_pQM->QM_AllocUserArray(s_pQM->m_pvContext, (int32_t)s_objControl.nUsers);
    for (uint32_t i = 0; i < s_objControl.nUsers; ++i)
    {
        const QMTestExtUser* pUser = &s_objControl.aUsers[i];
        pData->m_pUsers[i].m_szName = Alloc16(pUser->szName);
        pData->m_pUsers[i].m_szID = Alloc16(pUser->szID);
        pData->m_pUsers[i].m_nValues = pUser->nValues;
        if (pUser->nValues)
            pData->m_pUsers[i].m_aszValues = s_pQM->QM_AllocStringArray(s_pQM->m_pvContext, (int32_t)pUser->nValues);
        for (uint32_t j = 0; j < pUser->nValues; ++j)
            pData->m_pUsers[i].m_aszValues[j] = Alloc16(pUser->aszValues[j]);
    }
    return true;
}

/* Version-4 layout: value and display pairs for attributes and users. */
static bool X_GetServerDataV4(QXServer p, QXServerDataV4* pData)
{
    (void)p;
    Record("QX_GetServerDataV4", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pData->m_szAddress = Alloc16(s_objControl.szServerAddress);
    pData->m_nServerValue = s_objControl.nServerValue;
    pData->m_nServerAttrDefs = s_objControl.nServerAttrs;
    pData->m_pServerAttrDefs = NewAttrDefs4(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_pServerAttrValues = NewValues1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_nUserAttrDefs = s_objControl.nUserAttrs;
    pData->m_pUserAttrDefs = NewAttrDefs4(s_objControl.aUserAttrs, s_objControl.nUserAttrs);
    pData->m_nUsers = s_objControl.nUsers;
    if (s_objControl.nUsers)
        pData->m_pUsers = s_pQM->QM_AllocUserArrayV4(s_pQM->m_pvContext, (int32_t)s_objControl.nUsers);
    for (uint32_t i = 0; i < s_objControl.nUsers; ++i)
    {
        pData->m_pUsers[i].m_szName = Alloc16(s_objControl.aUsers[i].szName);
        pData->m_pUsers[i].m_szID = Alloc16(s_objControl.aUsers[i].szID);
        pData->m_pUsers[i].m_nValues = s_objControl.aUsers[i].nValues;
        pData->m_pUsers[i].m_pValues = NewUserValues1(&s_objControl.aUsers[i]);
    }
    return true;
}

/* As version 4, with each user's connected flag added. */
static bool X_GetServerDataV7(QXServer p, QXServerDataV7* pData)
{
    (void)p;
    Record("QX_GetServerDataV7", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pData->m_szAddress = Alloc16(s_objControl.szServerAddress);
    pData->m_nServerValue = s_objControl.nServerValue;
    pData->m_nServerAttrDefs = s_objControl.nServerAttrs;
    pData->m_pServerAttrDefs = NewAttrDefs4(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_pServerAttrValues = NewValues1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_nUserAttrDefs = s_objControl.nUserAttrs;
    pData->m_pUserAttrDefs = NewAttrDefs4(s_objControl.aUserAttrs, s_objControl.nUserAttrs);
    pData->m_nUsers = s_objControl.nUsers;
    if (s_objControl.nUsers)
        pData->m_pUsers = s_pQM->QM_AllocUserArrayV7(s_pQM->m_pvContext, (int32_t)s_objControl.nUsers);
    for (uint32_t i = 0; i < s_objControl.nUsers; ++i)
    {
        pData->m_pUsers[i].m_szName = Alloc16(s_objControl.aUsers[i].szName);
        pData->m_pUsers[i].m_szID = Alloc16(s_objControl.aUsers[i].szID);
        pData->m_pUsers[i].m_bConnected = s_objControl.aUsers[i].bConnected;
        pData->m_pUsers[i].m_nValues = s_objControl.aUsers[i].nValues;
        pData->m_pUsers[i].m_pValues = NewUserValues1(&s_objControl.aUsers[i]);
    }
    return true;
}

static bool X_GetClientData(QXClient p, QXClientData* pData)
{
    (void)p;
    Record("QX_GetClientData", NULL);
    if (!s_objControl.bDataResult)
        return false;
    /* Width and height are copied field by field into the flat version-1 layout. */
    pData->m_nWidth = s_objControl.objClientResolution.m_nWidth;
    pData->m_nHeight = s_objControl.objClientResolution.m_nHeight;
    /* Only the low byte is the flag; the rest of the slot is whatever the extension left. */
    pData->m_bFullscreen = s_objControl.objClientResolution.m_bFullscreen ? 0xABCD0001u : 0xABCD0000u;
    pData->m_nAttrDefs = s_objControl.nServerAttrs;
    pData->m_pAttrDefs = NewAttrDefs1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_aszAttrValues = NewStrings1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    return true;
}

static bool X_GetClientDataV4(QXClient p, QXClientDataV4* pData)
{
    (void)p;
    Record("QX_GetClientDataV4", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pData->m_objResolution = s_objControl.objClientResolution;
    pData->m_nAttrDefs = s_objControl.nServerAttrs;
    pData->m_pAttrDefs = NewAttrDefs4(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    pData->m_pAttrValues = NewValues1(s_objControl.aServerAttrs, s_objControl.nServerAttrs);
    return true;
}

/* Always answers with a value; bAttrResult is not consulted by these version-1 entries. */
static QMChar* AttrString1(const char* szEntry, const QMChar* szName)
{
    Record16(szEntry, szName);
    return Alloc16(s_objControl.szAttrValue);
}

/* Fails when bAttrResult is off, otherwise fills value and display. */
static bool AttrRecord1(const char* szEntry, const QMChar* szName, QXAttrValue* pValue)
{
    Record16(szEntry, szName);
    if (!s_objControl.bAttrResult)
        return false;
    pValue->m_szValue = Alloc16(s_objControl.szAttrValue);
    pValue->m_szDisplay = Alloc16(s_objControl.szAttrDisplay);
    return true;
}

static QMChar* X_GetClientAttrValue(QXClient p, const QMChar* n) { (void)p; return AttrString1("QX_GetClientAttrValue", n); }
static QMChar* X_GetServerAttrValue(QXServer p, const QMChar* n) { (void)p; return AttrString1("QX_GetServerAttrValue", n); }
static QMChar* X_GetUserAttrValue(QXServer p, const QMChar* u, const QMChar* n)
{
    (void)p;
    From16(s_objControl.szLastUserId, u);
    return AttrString1("QX_GetUserAttrValue", n);
}
static bool X_GetClientAttrValueV4(QXClient p, const QMChar* n, QXAttrValue* v)
{
    (void)p;
    return AttrRecord1("QX_GetClientAttrValueV4", n, v);
}
static bool X_GetServerAttrValueV4(QXServer p, const QMChar* n, QXAttrValue* v)
{
    (void)p;
    return AttrRecord1("QX_GetServerAttrValueV4", n, v);
}
static bool X_GetUserAttrValueV4(QXServer p, const QMChar* u, const QMChar* n, QXAttrValue* v)
{
    (void)p;
    From16(s_objControl.szLastUserId, u);
    return AttrRecord1("QX_GetUserAttrValueV4", n, v);
}

static void* X_SetClientResolution(QXClient p, const QXClientResolution* r)
{
    (void)p;
    /* The version-1 entry reads only the first three fields. */
    s_objControl.objLastResolution.m_nWidth = r->m_nWidth;
    s_objControl.objLastResolution.m_nHeight = r->m_nHeight;
    s_objControl.objLastResolution.m_bFullscreen = r->m_bFullscreen;
    return NewOperation("QX_SetClientResolution", NULL);
}
/* The version-3 entry copies the whole resolution. */
static void* X_SetClientResolutionV3(QXClient p, const QXClientResolution* r)
{
    (void)p;
    s_objControl.objLastResolution = *r;
    return NewOperation("QX_SetClientResolutionV3", NULL);
}

/* A null text is recorded as "(null)" here, unlike Record16, which keeps the previous text. */
static void* Op16(const char* szEntry, const QMChar* szText)
{
    char szUtf8[QM_TX_TEXT];
    From16(szUtf8, szText);
    return NewOperation(szEntry, szUtf8);
}

static void* X_SetClientAttrValue(QXClient p, const QMChar* n, const QMChar* v) { (void)p; (void)v; return Op16("QX_SetClientAttrValue", n); }
static void* X_Join(QXServer p, const QMChar* n, const QMChar* id)
{
    (void)p;
    From16(s_objControl.szLastUserId, id);
    return Op16("QX_Join", n);
}
static void* X_Leave(QXServer p, const QMChar* id) { (void)p; return Op16("QX_Leave", id); }
/* Writes the save file before opening the operation; generation 1 has no hang, gate or last-save
   tracking. */
static void* X_Save(QXServer p, const QMChar* szDir)
{
    char szUtf8[QM_TX_TEXT];
    (void)p;
    From16(szUtf8, szDir);
    WriteSave(szUtf8);
    return NewOperation("QX_Save", szUtf8);
}
static void* X_SetServerAttrValue(QXServer p, const QMChar* n, const QMChar* v) { (void)p; (void)v; return Op16("QX_SetServerAttrValue", n); }
static void* X_SetUserAttrValue(QXServer p, const QMChar* id, const QMChar* n, const QMChar* v)
{
    (void)p;
    (void)v;
    From16(s_objControl.szLastUserId, id);
    return Op16("QX_SetUserAttrValue", n);
}
/* As the generation-2 notice, but it feeds no own-save machine. */
static bool X_NotifySaveFinished(QXServer p, int32_t nSaveID, int32_t eResult)
{
    (void)p;
    Record("QX_NotifySaveFinished", NULL);
    s_objControl.anLastWords[0] = nSaveID;
    s_objControl.anLastWords[1] = eResult;
    __atomic_add_fetch(&s_objControl.nSaveFinishedCalls, 1, __ATOMIC_SEQ_CST);
    return true;
}
static void* X_SetPocketIdV5(QXServer p, const QMChar* id) { (void)p; return Op16("QX_SetPocketIdV5", id); }
static QMChar* X_GetPocketIdV5(QXServer p)
{
    (void)p;
    Record("QX_GetPocketIdV5", NULL);
    return Alloc16(s_objControl.szPocketId);
}
/* Answers with the configured save parameters whatever the operation. */
static QMChar* X_GetSaveResults(QXServer p, void* pvOperation)
{
    (void)p;
    (void)pvOperation;
    Record("QX_GetSaveResults", NULL);
    return Alloc16(s_objControl.szSaveParams);
}
static bool X_GetSaveResultsV6(QXServer p, void* pvOperation, QXSaveResults* pResults)
{
    (void)p;
    (void)pvOperation;
    Record("QX_GetSaveResultsV6", NULL);
    if (!s_objControl.bDataResult)
        return false;
    pResults->m_szPlayableParams = Alloc16(s_objControl.szSaveParams);
    for (uint32_t i = 0; i < pResults->m_nLayers && i < 8; ++i)
        pResults->m_pLayers[i].m_bKeep = s_objControl.abKeep[i];
    return true;
}

/* Reports QM_TX_GEN1_VERSION, 8 by default, and installs each later entry only when that version
   reaches the one that added it. */
QM_TX_EXPORT bool QX_Init(QMFuncs* pQMFuncs, QXFuncs* pQXFuncs)
{
    ReadControlFile();
    ++s_objControl.nInitCalls;
    s_objControl.pQMFuncs = s_pQM = pQMFuncs;
    s_objControl.pQXFuncs = pQXFuncs;
    pQXFuncs->m_version = QM_TX_GEN1_VERSION;
    pQXFuncs->QX_GetOperationStatus = OperationStatus;
    pQXFuncs->QX_FinishOperation = FinishOperation;
    pQXFuncs->QX_StartClient = X_StartClient;
    pQXFuncs->QX_StopClient = X_StopClient;
    pQXFuncs->QX_DestroyClient = X_DestroyClient;
    pQXFuncs->QX_GetClientStatus = X_GetClientStatus;
    pQXFuncs->QX_GetClientData = X_GetClientData;
    pQXFuncs->QX_GetClientAttrValue = X_GetClientAttrValue;
    pQXFuncs->QX_SetClientResolution = X_SetClientResolution;
    pQXFuncs->QX_SetClientAttrValue = X_SetClientAttrValue;
    pQXFuncs->QX_StartServer = X_StartServer;
    pQXFuncs->QX_StopServer = X_StopServer;
    pQXFuncs->QX_DestroyServer = X_DestroyServer;
    pQXFuncs->QX_GetServerStatus = X_GetServerStatus;
    pQXFuncs->QX_GetServerData = X_GetServerData;
    pQXFuncs->QX_GetServerAttrValue = X_GetServerAttrValue;
    pQXFuncs->QX_GetUserAttrValue = X_GetUserAttrValue;
    pQXFuncs->QX_Join = X_Join;
    pQXFuncs->QX_Leave = X_Leave;
    pQXFuncs->QX_Save = X_Save;
    pQXFuncs->QX_GetSaveResults = X_GetSaveResults;
    pQXFuncs->QX_SetServerAttrValue = X_SetServerAttrValue;
    pQXFuncs->QX_SetUserAttrValue = X_SetUserAttrValue;
    pQXFuncs->QX_NotifySaveFinished = X_NotifySaveFinished;
#if QM_TX_GEN1_VERSION >= 3
    /* The entries from here on are installed only at or above the version of their block. */
    pQXFuncs->QX_StartClientV3 = X_StartClientV3;
    pQXFuncs->QX_SetClientResolutionV3 = X_SetClientResolutionV3;
#endif
#if QM_TX_GEN1_VERSION >= 4
    pQXFuncs->QX_GetClientDataV4 = X_GetClientDataV4;
    pQXFuncs->QX_GetClientAttrValueV4 = X_GetClientAttrValueV4;
    pQXFuncs->QX_GetServerDataV4 = X_GetServerDataV4;
    pQXFuncs->QX_GetServerAttrValueV4 = X_GetServerAttrValueV4;
    pQXFuncs->QX_GetUserAttrValueV4 = X_GetUserAttrValueV4;
#endif
#if QM_TX_GEN1_VERSION >= 5
    pQXFuncs->QX_SetPocketIdV5 = X_SetPocketIdV5;
    pQXFuncs->QX_GetPocketIdV5 = X_GetPocketIdV5;
#endif
#if QM_TX_GEN1_VERSION >= 6
    pQXFuncs->QX_GetSaveResultsV6 = X_GetSaveResultsV6;
#endif
#if QM_TX_GEN1_VERSION >= 7
    pQXFuncs->QX_GetServerDataV7 = X_GetServerDataV7;
#endif
#if QM_TX_GEN1_VERSION >= 8
    pQXFuncs->QX_StartClientV8 = X_StartClientV8;
    pQXFuncs->QX_StartServerV8 = X_StartServerV8;
#endif
#if defined(QM_TX_INIT_FALSE)
    return false;
#else
    return s_objControl.bInitResult;
#endif
}

/* Only counts calls. */
QM_TX_EXPORT void QX_Cleanup(void)
{
    ++s_objControl.nCleanupCalls;
}

#endif /* QM_TX_GEN1 */

/* Runs when the library is loaded, so the defaults are in place before any init even if a test
   never calls QMTestExt_Reset. */
__attribute__((constructor)) static void LoadDefaults(void)
{
    QMTestExt_Reset();
}
