/*
 * Checks the change-plan status value: how its setters move the state, blocked reason, lock set,
 * librarian PID and proxy details, and what Reset and ResetCostAndProgress clear. It also checks
 * how ToJSON, FromJSON and the static converters turn the status into text and back. Most tests
 * build a status, then either compare the JSON text StatusText renders or read that text back
 * through FromJSON. Failures are checked through LogCapture, which records the check-macro lines
 * the code logs, so several expectations compare exact log texts. The last test checks that
 * CChangeCost refuses a null layer diff.
 */
#include "quillmoor/protocol/CChangePlanStatus.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONText.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The exact text ToJSON writes for a default-constructed status: state UNKNOWN, NOT_BLOCKED, six
// zero byte counts, an empty lock list and a PID of -1. It has no proxy or new-playable members,
// since those are written only once set.
const char g_szFresh[] = R"({"update_state":"UNKNOWN","blocked_reason":"NOT_BLOCKED","bytes_to_download":0,)"
                         R"("bytes_to_install":0,"bytes_to_uninstall":0,"bytes_downloaded":0,"bytes_installed":0,)"
                         R"("bytes_uninstalled":0,"blocked_by_locks":[],"blocking_librarian_pid":-1})";

// Renders a status through ToJSON and JSONText so tests can compare whole documents as strings; a
// failed ToJSON is reported as a test failure, but the text is still returned.
std::string StatusText(const CChangePlanStatus& objStatus)
{
    CJSONObject obj;
    EXPECT_TRUE(objStatus.ToJSON(obj));
    return JSONText(obj);
}

// A status with every member set, to see what each setter keeps.
CChangePlanStatus Busy()
{
    CChangePlanStatus objStatus(CHANGE_STATE_IN_PROGRESS);
    objStatus.MarkBlockedByLayerLocks(LAYER_LOCK_TYPE_READ);
    objStatus.MarkBlockedByInvalidProxyCredentials(CKRString("proxy.lan"), CKRString("Corp"),
                                                   CProxyCredentials(CKRString("ann"), CKRString("pw")));
    objStatus.SetBlockingLibrarianPID(42);
    // Marking the lock block again, after the PID was set, leaves Busy blocked by the READ lock
    // alone. The setter table below expects the PID to read -1 from here on, and the proxy host
    // and new-playable hash to survive every setter.
    objStatus.MarkBlockedByLayerLocks(LAYER_LOCK_TYPE_READ);
    objStatus.GetCost().m_uBytesToDownload = 10;
    objStatus.GetProgress().m_uBytesDownloaded = 5;
    objStatus.SetNewPlayableInfo(CKRString("abc"), CKRString("/saves/abc"));
    return objStatus;
}

} // namespace

TEST(CChangePlanStatus, AFreshStatusWritesTheRequiredMembersOnly)
{
    // The other two constructors set only the state, or the state and the cost; progress stays at
    // zero.
    EXPECT_EQ(StatusText(CChangePlanStatus()), g_szFresh);
    const CChangePlanStatus objError(CHANGE_STATE_ERROR);
    EXPECT_EQ(objError.GetState(), CHANGE_STATE_ERROR);
    CChangeCost objCost;
    objCost.m_uBytesToInstall = 7;
    const CChangePlanStatus objReady(CHANGE_STATE_READY_TO_START, objCost);
    EXPECT_EQ(objReady.GetCost(), objCost);
    EXPECT_EQ(objReady.GetProgress().m_uBytesInstalled, 0u);
}

TEST(CChangePlanStatus, SettersFollowTheBlockingRules)
{
    // Each case applies one setter to a fresh Busy status and lists every member it should leave:
    // state, reason, PID, lock set and proxy host.
    struct Case
    {
        const char* szName;
        std::function<void(CChangePlanStatus&)> apply;
        ChangeState eState;
        ChangeBlockedReason eReason;
        std::int32_t nPID;
        CChangePlanStatus::LockTypeSet setLocks;
        const char* szProxyHost;
    };
    // Read across the table: each blocking setter sets BLOCKED with its own reason, empties the
    // lock set and leaves the PID at -1. The exceptions are MarkBlockedByLayerLocks, which adds
    // WRITE to the READ lock Busy left, and SetBlockingLibrarianPID, which keeps its PID. SetState
    // changes only the state, Reset clears state, reason and locks, and only
    // MarkBlockedByProxyAuth replaces the proxy host.
    const std::vector<Case> vecCases = {
        {"pid", [](CChangePlanStatus& s) { s.SetBlockingLibrarianPID(7); }, CHANGE_STATE_BLOCKED,
         BLOCKED_BY_ANOTHER_LIBRARIAN, 7, {}, "proxy.lan"},
        {"old", [](CChangePlanStatus& s) { s.MarkBlockedByOldQuillmoor(); }, CHANGE_STATE_BLOCKED,
         BLOCKED_BY_OLD_QUILLMOOR, -1, {}, "proxy.lan"},
        {"locks", [](CChangePlanStatus& s) { s.MarkBlockedByLayerLocks(LAYER_LOCK_TYPE_WRITE); }, CHANGE_STATE_BLOCKED,
         BLOCKED_BY_LAYER_LOCKS, -1, {LAYER_LOCK_TYPE_READ, LAYER_LOCK_TYPE_WRITE}, "proxy.lan"},
        {"lock range",
         [](CChangePlanStatus& s) {
             // The iterator overload adds each kind in the range to the set already held, so READ,
             // PLAY and REVOKABLE result.
             const CChangePlanStatus::LockTypeSet setKinds = {LAYER_LOCK_TYPE_PLAY, LAYER_LOCK_TYPE_REVOKABLE};
             s.MarkBlockedByLayerLocks(setKinds.begin(), setKinds.end());
         },
         CHANGE_STATE_BLOCKED, BLOCKED_BY_LAYER_LOCKS, -1,
         {LAYER_LOCK_TYPE_READ, LAYER_LOCK_TYPE_PLAY, LAYER_LOCK_TYPE_REVOKABLE}, "proxy.lan"},
        {"missing", [](CChangePlanStatus& s) { s.MarkBlockedByMissingContent(); }, CHANGE_STATE_BLOCKED,
         BLOCKED_BY_MISSING_CONTENT, -1, {}, "proxy.lan"},
        {"proxy", [](CChangePlanStatus& s) { s.MarkBlockedByProxyAuth(CKRString("p2"), CKRString("r2")); },
         CHANGE_STATE_BLOCKED, BLOCKED_BY_PROXY_AUTH, -1, {}, "p2"},
        {"state", [](CChangePlanStatus& s) { s.SetState(CHANGE_STATE_FINISHED); }, CHANGE_STATE_FINISHED,
         BLOCKED_BY_LAYER_LOCKS, -1, {LAYER_LOCK_TYPE_READ}, "proxy.lan"},
        {"reset", [](CChangePlanStatus& s) { s.Reset(); }, CHANGE_STATE_UNKNOWN, NOT_BLOCKED, -1, {}, "proxy.lan"},
    };
    for (const Case& c : vecCases)
    {
        // Each case starts from its own Busy copy, so no setter sees another case's changes.
        CChangePlanStatus objStatus = Busy();
        c.apply(objStatus);
        EXPECT_EQ(objStatus.GetState(), c.eState) << c.szName;
        EXPECT_EQ(objStatus.GetBlockedReason(), c.eReason) << c.szName;
        EXPECT_EQ(objStatus.GetBlockingLibrarianPID(), c.nPID) << c.szName;
        EXPECT_EQ(objStatus.GetBlockedByLocks(), c.setLocks) << c.szName;
        EXPECT_EQ(objStatus.GetProxyHost(), c.szProxyHost) << c.szName;
        EXPECT_EQ(objStatus.GetNewPlayableHash(), "abc") << c.szName;
    }
    // The proxy setters differ in the refused credentials they keep.
    CChangePlanStatus objStatus = Busy();
    // MarkBlockedByProxyAuth drops the refused credentials Busy stored and leaves default ones,
    // while the invalid-credentials setter stores the ones it is handed.
    objStatus.MarkBlockedByProxyAuth(CKRString("h"), CKRString("r"));
    EXPECT_EQ(objStatus.GetInvalidProxyCredentials(), CProxyCredentials());
    objStatus.MarkBlockedByInvalidProxyCredentials(CKRString("h"), CKRString("r"),
                                                   CProxyCredentials(CKRString("bob"), CKRString("x")));
    EXPECT_EQ(objStatus.GetInvalidProxyCredentials().GetUsername(), "bob");
}

TEST(CChangePlanStatus, ResetKeepsThePIDProxyAndNewPlayableButNotCostOrProgress)
{
    CChangePlanStatus objStatus(CHANGE_STATE_IN_PROGRESS);
    objStatus.MarkBlockedByInvalidProxyCredentials(CKRString("proxy.lan"), CKRString("Corp"),
                                                   CProxyCredentials(CKRString("ann"), CKRString("pw")));
    objStatus.SetBlockingLibrarianPID(42);
    objStatus.SetNewPlayableInfo(CKRString("abc"), CKRString("/p"));
    objStatus.GetCost().m_uBytesToUninstall = 3;
    objStatus.GetProgress().m_uBytesUninstalled = 2;
    // Raising the channel to debug level lets the capture see the lines that Reset and SetState
    // log.
    ChannelLevel level(QUILLMOOR, LVL_DEBUG);
    LogCapture capture;
    // Reset clears the state, reason, locks, cost and progress; the PID, proxy realm, refused
    // credentials and new-playable path all stay.
    objStatus.Reset();
    EXPECT_TRUE(capture.Has("Reseting state!"));
    EXPECT_EQ(objStatus.GetBlockingLibrarianPID(), 42);
    EXPECT_EQ(objStatus.GetProxyRealm(), "Corp");
    EXPECT_EQ(objStatus.GetInvalidProxyCredentials().GetUsername(), "ann");
    EXPECT_EQ(objStatus.GetNewPlayablePath(), "/p");
    EXPECT_EQ(objStatus.GetCost(), CChangeCost());
    EXPECT_EQ(objStatus.GetProgress().m_uBytesUninstalled, 0u);
    objStatus.SetState(CHANGE_STATE_ERROR);
    // SetState logs the state as its number, here 5 for CHANGE_STATE_ERROR.
    EXPECT_TRUE(capture.Has("Setting state to 5"));
    objStatus.GetCost().m_uBytesToUninstall = 3;
    // ResetCostAndProgress zeroes only the byte counts and leaves the state as it was.
    objStatus.ResetCostAndProgress();
    EXPECT_EQ(objStatus.GetCost(), CChangeCost());
    EXPECT_EQ(objStatus.GetState(), CHANGE_STATE_ERROR);
}

TEST(CChangePlanStatus, AProxyBlockedStatusTravelsWithoutItsPassword)
{
    CChangePlanStatus objStatus;
    objStatus.MarkBlockedByProxyAuth(CKRString("proxy.lan"), CKRString("Corp"));
    // The proxy-auth reason has no table name, so it is written as its number, 5. Host and realm
    // follow the fixed members, and no credential members appear because none were set.
    EXPECT_EQ(StatusText(objStatus),
              R"({"update_state":"BLOCKED","blocked_reason":"5","bytes_to_download":0,"bytes_to_install":0,)"
              R"("bytes_to_uninstall":0,"bytes_downloaded":0,"bytes_installed":0,"bytes_uninstalled":0,)"
              R"("blocked_by_locks":[],"blocking_librarian_pid":-1,"proxy_host":"proxy.lan","proxy_realm":"Corp"})");

    // An empty realm is left out of the text. The refused username is written, while the password
    // is written as an empty string whatever it held.
    objStatus.MarkBlockedByInvalidProxyCredentials(CKRString("proxy.lan"), CKRString(""),
                                                   CProxyCredentials(CKRString("ann"), CKRString("Pa55-secret")));
    objStatus.SetNewPlayableInfo(CKRString("h"), CKRString("p"));
    const std::string strText = StatusText(objStatus);
    EXPECT_NE(strText.find(R"("proxy_host":"proxy.lan","proxy_username":"ann","proxy_password":"",)"
                           R"("new_playable_hash":"h","new_playable_path":"p"})"),
              std::string::npos)
        << strText;
    // The password must not appear anywhere in the rendered text.
    EXPECT_EQ(strText.find("Pa55-secret"), std::string::npos);

    CChangePlanStatus objRead;
    // Reading the text back recovers the reason from its number and yields the refused credentials
    // with an empty password.
    ASSERT_TRUE(objRead.FromJSON(ParseJSON(strText)));
    EXPECT_EQ(objRead.GetState(), CHANGE_STATE_BLOCKED);
    EXPECT_EQ(objRead.GetBlockedReason(), BLOCKED_BY_PROXY_AUTH);
    EXPECT_EQ(objRead.GetProxyHost(), "proxy.lan");
    EXPECT_EQ(objRead.GetInvalidProxyCredentials(), CProxyCredentials(CKRString("ann"), CKRString("")));
    EXPECT_EQ(objRead.GetNewPlayableHash(), "h");
    EXPECT_EQ(objRead.GetNewPlayablePath(), "p");
}

TEST(CChangePlanStatus, CountsAboveFourGigabytesRoundTripExactly)
{
    CChangePlanStatus objStatus(CHANGE_STATE_IN_PROGRESS);
    // Values past 32 bits, up to 2^53, must come out as exact integers: 2^40 + 3 is written as
    // 1099511627779 and 2^53 as 9007199254740992.
    objStatus.GetCost().m_uBytesToDownload = (1ull << 40) + 3;
    objStatus.GetCost().m_uBytesToInstall = (1ull << 53);
    objStatus.GetProgress().m_uBytesInstalled = (1ull << 32) + 1;
    const std::string strText = StatusText(objStatus);
    EXPECT_NE(strText.find(R"("bytes_to_download":1099511627779,"bytes_to_install":9007199254740992,)"),
              std::string::npos)
        << strText;
    CChangePlanStatus objRead;
    ASSERT_TRUE(objRead.FromJSON(ParseJSON(strText)));
    EXPECT_EQ(objRead.GetCost(), objStatus.GetCost());
    EXPECT_EQ(objRead.GetProgress().m_uBytesInstalled, (1ull << 32) + 1);

    CJSONObject obj;
    // StateCostAndProgressToJSON writes only the state, the reason and the six byte counts, with
    // no lock list, PID or proxy members; 2^32 + 1 appears as 4294967297.
    ASSERT_TRUE(objStatus.StateCostAndProgressToJSON(obj));
    EXPECT_EQ(JSONText(obj), R"({"update_state":"IN_PROGRESS","blocked_reason":"NOT_BLOCKED",)"
                             R"("bytes_to_download":1099511627779,"bytes_to_install":9007199254740992,)"
                             R"("bytes_to_uninstall":0,"bytes_downloaded":0,"bytes_installed":4294967297,)"
                             R"("bytes_uninstalled":0})");
}

TEST(CChangePlanStatus, ConvertersUseTheTablesOrWholeDecimalNumbers)
{
    // A name comes from the table where an entry exists. Anything else, including
    // CHANGE_STATE_COUNT, BLOCKED_BY_PROXY_AUTH and a negative lock type, is written as its
    // decimal number.
    EXPECT_EQ(CChangePlanStatus::ConvertChangeStateToString(CHANGE_STATE_READY_TO_START), "READY_TO_START");
    EXPECT_EQ(CChangePlanStatus::ConvertChangeStateToString(CHANGE_STATE_COUNT), "6");
    EXPECT_EQ(CChangePlanStatus::ConvertBlockedReasonToString(BLOCKED_BY_PROXY_AUTH), "5");
    EXPECT_EQ(CChangePlanStatus::ConvertBlockedReasonToString(BLOCKED_BY_MISSING_CONTENT), "BLOCKED_BY_MISSING_CONTENT");
    EXPECT_EQ(CChangePlanStatus::ConvertLockTypeToString(LAYER_LOCK_TYPE_REVOKABLE), "REVOKABLE");
    EXPECT_EQ(CChangePlanStatus::ConvertLockTypeToString(static_cast<LayerLockType>(-3)), "-3");

    struct Case
    {
        const char* szText;
        ChangeState eState;
        const char* szLog; // a line the conversion logs, or null
    };
    // String-to-state first tries an exact, case-sensitive table match, then a whole decimal int.
    // "Finished" and "3x" fail the whole-string check, while "" and an out-of-int-range number
    // fail the parse; each failure yields CHANGE_STATE_COUNT and logs a line. A parsed number is
    // taken as is, so 77 passes through and "6" yields CHANGE_STATE_COUNT with no log.
    const Case aCases[] = {
        {"FINISHED", CHANGE_STATE_FINISHED, nullptr},
        {"Finished", CHANGE_STATE_COUNT, "CInt::BeginsString(rStrState) == rStrState.length() is false"},
        {"3", CHANGE_STATE_FINISHED, nullptr},
        {"77", static_cast<ChangeState>(77), nullptr},
        {"6", CHANGE_STATE_COUNT, nullptr},
        {"3x", CHANGE_STATE_COUNT, "CInt::BeginsString(rStrState) == rStrState.length() is false"},
        {"", CHANGE_STATE_COUNT, "Call CInt::FromString(rStrState, nState) failed"},
        {"99999999999", CHANGE_STATE_COUNT, "Call CInt::FromString(rStrState, nState) failed"},
    };
    for (const Case& c : aCases)
    {
        // A fresh capture per case, so each log expectation sees only that conversion's lines.
        LogCapture capture;
        EXPECT_EQ(CChangePlanStatus::ConvertStringToChangeState(CKRString(c.szText)), c.eState) << c.szText;
        if (c.szLog != nullptr)
        {
            EXPECT_TRUE(capture.Has(c.szLog)) << c.szText << capture.Dump();
        }
    }
    // The blocked-reason and lock-type readers follow the same rules: "4" yields
    // LAYER_LOCK_TYPE_COUNT and lowercase names are not matched.
    EXPECT_EQ(CChangePlanStatus::ConvertStringToBlockedReason(CKRString("5")), BLOCKED_BY_PROXY_AUTH);
    EXPECT_EQ(CChangePlanStatus::ConvertStringToBlockedReason(CKRString("BLOCKED_BY_LAYER_LOCKS")),
              BLOCKED_BY_LAYER_LOCKS);
    EXPECT_EQ(CChangePlanStatus::ConvertStringToBlockedReason(CKRString("blocked")), CHANGE_BLOCKED_COUNT);
    EXPECT_EQ(CChangePlanStatus::ConvertStringToLockType(CKRString("PLAY")), LAYER_LOCK_TYPE_PLAY);
    EXPECT_EQ(CChangePlanStatus::ConvertStringToLockType(CKRString("4")), LAYER_LOCK_TYPE_COUNT);
    EXPECT_EQ(CChangePlanStatus::ConvertStringToLockType(CKRString("play")), LAYER_LOCK_TYPE_COUNT);
}

TEST(CChangePlanStatus, ReadingStopsAtTheFirstBadMember)
{
    const std::string strRest = R"("bytes_to_download":1,"bytes_to_install":2,"bytes_to_uninstall":3,)"
                                R"("bytes_downloaded":4,"bytes_installed":5,"bytes_uninstalled":6})";
    struct Case
    {
        std::string strJSON;
        const char* szLog;
    };
    // Each document breaks one member, and the logged line shows where reading stopped. The breaks
    // are: a state or reason that converts to its count value, a non-string or unknown lock kind,
    // a lock list that is not an array, a missing PID, a non-string proxy host, a missing byte
    // count, and a proxy username without a password. The proxy-host case lacks the byte counts
    // yet fails on the host, so the host is read before the counts.
    const std::vector<Case> vecCases = {
        {R"({"update_state":"Finished","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[],)"
         R"("blocking_librarian_pid":-1,)" + strRest,
         "m_eState != CHANGE_STATE_COUNT is false"},
        {R"({"update_state":"6","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[],"blocking_librarian_pid":-1,)" +
             strRest,
         "m_eState != CHANGE_STATE_COUNT is false"},
        {R"({"update_state":"ERROR","blocked_reason":"6","blocked_by_locks":[],"blocking_librarian_pid":-1,)" + strRest,
         "m_eBlockedReason != CHANGE_BLOCKED_COUNT is false"},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[1],)"
         R"("blocking_librarian_pid":-1,)" + strRest,
         "Call JSON_GetArrayElt(jArrBlockedBy, index, strBlockedBy) failed"},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":["OWN"],)"
         R"("blocking_librarian_pid":-1,)" + strRest,
         "eLockType != LAYER_LOCK_TYPE_COUNT is false"},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":"WRITE",)"
         R"("blocking_librarian_pid":-1,)" + strRest,
         "Call JSON_GetPropValue(rJSONObject, SZ_BLOCKED_BY_LOCKS, jArrBlockedBy) failed"},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[]})",
         "Object didn't have 'blocking_librarian_pid' property."},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[],)"
         R"("blocking_librarian_pid":-1,"proxy_host":3})",
         "Property 'proxy_host' was not a string: Bad cast"},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[],)"
         R"("blocking_librarian_pid":-1})",
         "Object didn't have 'bytes_to_download' property."},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[],)"
         R"("blocking_librarian_pid":-1,"bytes_to_download":1,"bytes_to_install":2,"bytes_to_uninstall":3})",
         "Object didn't have 'bytes_downloaded' property."},
        {R"({"update_state":"ERROR","blocked_reason":"NOT_BLOCKED","blocked_by_locks":[],)"
         R"("blocking_librarian_pid":-1,"proxy_username":"ann",)" + strRest,
         "Call m_objInvalidProxyCredentials.FromJSON(rJSONObject, nullptr) failed"},
    };
    for (const Case& c : vecCases)
    {
        LogCapture capture;
        CChangePlanStatus objStatus;
        // Every broken document must make FromJSON return false.
        EXPECT_FALSE(objStatus.FromJSON(ParseJSON(c.strJSON))) << c.strJSON;
        EXPECT_TRUE(capture.Has(c.szLog)) << c.strJSON << capture.Dump();
    }

    // The optional members may all be missing; a kind named twice is kept once.
    CChangePlanStatus objStatus;
    // State "3" reads as FINISHED by number, and the proxy and new-playable members may be absent.
    // A lock kind listed twice collapses into one set entry.
    ASSERT_TRUE(objStatus.FromJSON(ParseJSON(
        R"({"update_state":"3","blocked_reason":"NOT_BLOCKED","blocked_by_locks":["PLAY","PLAY"],)"
        R"("blocking_librarian_pid":12,)" + strRest)));
    EXPECT_EQ(objStatus.GetState(), CHANGE_STATE_FINISHED);
    EXPECT_EQ(objStatus.GetBlockedByLocks(), CChangePlanStatus::LockTypeSet {LAYER_LOCK_TYPE_PLAY});
    EXPECT_EQ(objStatus.GetBlockingLibrarianPID(), 12);
    EXPECT_EQ(objStatus.GetCost().m_uBytesToUninstall, 3u);
    EXPECT_EQ(objStatus.GetProgress().m_uBytesUninstalled, 6u);
}

TEST(CChangePlanStatus, DebugInfoListsWhatIsSet)
{
    CChangePlanStatus objStatus;
    objStatus.MarkBlockedByLayerLocks(LAYER_LOCK_TYPE_WRITE);
    objStatus.MarkBlockedByLayerLocks(LAYER_LOCK_TYPE_PLAY);
    objStatus.GetCost().m_uBytesToDownload = 200;
    objStatus.GetProgress().m_uBytesDownloaded = 50;
    objStatus.GetProgress().m_uBytesInstalled = 9;
    LogCapture capture;
    objStatus.OutputDebugInfo();
    // Each lock kind gets its own line, WRITE then PLAY. Percentages are done over total, so 50 of
    // 200 gives 25%. With a zero total the expected lines read 0% when 9 bytes are done and 100%
    // when none are.
    const std::vector<std::string> vecExpected = {
        "Change Plan Status:", "  State: BLOCKED - BLOCKED_BY_LAYER_LOCKS", "  Blocked by Lock Types:", "    WRITE",
        "    PLAY", "  Download:  50/200 (25%)", "  Install:   9/0 (0%)", "  Uninstall: 0/0 (100%)"};
    EXPECT_EQ(capture.Texts(), vecExpected);

    CChangePlanStatus objProxy;
    objProxy.MarkBlockedByProxyAuth(CKRString("proxy.lan"), CKRString("Corp"));
    // Setting PID 0 switches the reason to another librarian, and 0 is still printed. The proxy
    // host and realm set earlier stay and are printed too, and SetState leaves the reason in
    // place.
    objProxy.SetBlockingLibrarianPID(0);
    objProxy.SetState(CHANGE_STATE_FINISHED);
    capture.Clear();
    objProxy.OutputDebugInfo();
    EXPECT_TRUE(capture.Has("  State: FINISHED - BLOCKED_BY_ANOTHER_LIBRARIAN")) << capture.Dump();
    EXPECT_TRUE(capture.Has("  Blocked by Librarian with PID: 0"));
    EXPECT_TRUE(capture.Has("  Need Auth for Proxy Host: proxy.lan"));
    EXPECT_TRUE(capture.Has("  Need Auth for Proxy Realm: Corp"));
    capture.Clear();
    // A fresh status prints only its state, with no reason after it.
    CChangePlanStatus().OutputDebugInfo();
    EXPECT_TRUE(capture.Has("  State: UNKNOWN"));
}

TEST(CChangeCost, CountingALayerDiffIsRefusedUntilDiffsExist)
{
    LogCapture capture;
    CChangeCost objCost;
    // A null layer diff is refused and logged, and the cost stays all zero.
    EXPECT_FALSE(objCost.IncChangeCost(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spLayerDiff"));
    EXPECT_EQ(objCost, CChangeCost());
}
