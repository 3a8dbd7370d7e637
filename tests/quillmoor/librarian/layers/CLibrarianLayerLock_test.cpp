/*
 * Tests the per-layer lock state, which grants or refuses requests by the types already held, and
 * the lock objects it grants. Coverage includes revocation of revokable locks by a writer,
 * upgrades, and the checks each call makes before changing anything. Locks come from Acquired or
 * from Create followed by AcquireLock. A granted lock keeps its lock state; a refused request
 * keeps none, but a refused upgrade keeps it. When a set owns a revokable lock, revoking it makes
 * the set drop all its locks, which can destroy other locks of the same state mid-walk; two tests
 * cover that. Many checks read log lines, some written only at detail level 15, which DetailLog
 * enables while it lives.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"

#include "LayerDiffFixture.h"
#include "LayerLockFixture.h"

#include "quillmoor/QuillmoorLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Every line the locks write, level 15 included, while it lives.
class DetailLog
{
public:
    // Saves the current maximum output level and raises it to 15; the destructor puts the saved
    // level back so later tests log as before.
    DetailLog() : m_nSaved(QUILLMOOR.GetMaxOutputLogLevel()) { QUILLMOOR.SetMaxOutputLogLevel(15); }
    ~DetailLog() { QUILLMOOR.SetMaxOutputLogLevel(m_nSaved); }
    // Counts exact matches only, so a line must equal strText in full, not merely contain it.
    int Count(const std::string& strText) const
    {
        const auto vecTexts = m_capture.Texts();
        return static_cast<int>(std::count(vecTexts.begin(), vecTexts.end(), strText));
    }

    // Public so tests can call Has, Find and Clear on it directly.
    LogCapture m_capture;

private:
    // The maximum output level in force before construction.
    int m_nSaved;
};

// One table row: the types already held on a layer, the type then requested, and the expected
// result and blocking type.
struct CompatibilityCase
{
    std::vector<LayerLockType> vecHeld;
    LayerLockType eRequested;
    LOCK_RESULT eResult;
    // NONE when the request is granted.
    LayerLockType eBlockedBy;
};

constexpr LayerLockType W = LAYER_LOCK_TYPE_WRITE;
constexpr LayerLockType R = LAYER_LOCK_TYPE_READ;
constexpr LayerLockType P = LAYER_LOCK_TYPE_PLAY;
constexpr LayerLockType V = LAYER_LOCK_TYPE_REVOKABLE;
// The value a lock reports as its blocking type when nothing blocked it, as a fresh lock shows in
// TransitionsAndTheirChecks.
constexpr LayerLockType NONE = LAYER_LOCK_TYPE_COUNT;
constexpr LOCK_RESULT GRANTED = LOCK_RESULT_LOCKED;
constexpr LOCK_RESULT REFUSED = LOCK_RESULT_NOLOCK;

// Read by held type: WRITE refuses every request; READ and PLAY each refuse only WRITE; REVOKABLE
// refuses nothing, since WRITE revokes it; nothing held grants all. Rows such as {R, R} show a
// type can be held more than once.
const CompatibilityCase COMPATIBILITY[] = {
    {{W}, W, REFUSED, W},        {{W}, R, REFUSED, W},        {{W}, P, REFUSED, W},
    {{W}, V, REFUSED, W},        {{R}, W, REFUSED, R},        {{R, R}, R, GRANTED, NONE},
    {{R}, P, GRANTED, NONE},     {{R}, V, GRANTED, NONE},     {{P}, W, REFUSED, P},
    {{P}, R, GRANTED, NONE},     {{P, P}, P, GRANTED, NONE},  {{P}, V, GRANTED, NONE},
    {{V}, W, GRANTED, NONE},     {{V, V}, R, GRANTED, NONE},  {{V}, P, GRANTED, NONE},
    {{V}, V, GRANTED, NONE},     {{}, W, GRANTED, NONE},      {{}, R, GRANTED, NONE},
    {{}, P, GRANTED, NONE},      {{}, V, GRANTED, NONE},
    // A WRITE request names the first kind held in the order WRITE, READ, PLAY.
    {{P, R}, W, REFUSED, R},     {{P, R, V}, W, REFUSED, R},  {{V, P}, W, REFUSED, P},
    {{R, P, V}, P, GRANTED, NONE},
};

TEST(LibrarianLayerLockState, CompatibilityOfRequestedAgainstHeldTypes)
{
    // Each row gets a fresh layer and state; the held locks stay alive in vecHeld so they are
    // still held when the request is made.
    for (const CompatibilityCase& rCase : COMPATIBILITY)
    {
        // Names the row in any failure, since one loop runs all rows.
        SCOPED_TRACE(::testing::Message() << "held " << rCase.vecHeld.size() << " requested " << rCase.eRequested);
        const auto spLayer = LockedLayer('a');
        const auto spState = CLibrarianLayerLockState::Create(spLayer);
        std::vector<std::shared_ptr<CLibrarianLayerLock>> vecHeld;
        for (LayerLockType eType : rCase.vecHeld)
        {
            vecHeld.push_back(Acquired(spState, spLayer, eType));
            ASSERT_TRUE(vecHeld.back() && vecHeld.back()->IsLocked());
        }
        const auto spLock = Acquired(spState, spLayer, rCase.eRequested);
        ASSERT_TRUE(spLock);
        EXPECT_EQ(spLock->GetLockResult(), rCase.eResult);
        EXPECT_EQ(spLock->GetBlockedByLockType(), rCase.eBlockedBy);
        EXPECT_EQ(spLock->GetLockState() != nullptr, rCase.eResult == GRANTED);
        // HasLock is also true for a refused type that was already held, as in {W} requesting W,
        // so the expectation counts the held list too.
        EXPECT_EQ(spState->HasLock(rCase.eRequested), rCase.eResult == GRANTED ||
                                                          std::count(rCase.vecHeld.begin(), rCase.vecHeld.end(),
                                                                     rCase.eRequested) > 0);
        // Only a granted WRITE revokes, and the rows granting WRITE hold nothing or only
        // REVOKABLE, so every held lock checked below was revokable.
        if (rCase.eRequested != W || rCase.eResult != GRANTED)
            continue;
        for (const auto& spHeld : vecHeld)
        {
            EXPECT_EQ(spHeld->GetLockResult(), REFUSED); // every revokable lock was revoked
            EXPECT_EQ(spHeld->GetBlockedByLockType(), W);
            EXPECT_FALSE(spHeld->GetLockState());
        }
    }
}

// Two sets each own one revokable lock on one layer; a single WRITE acquire revokes both, logs
// each revocation once, and leaves both sets blocked by W.
TEST(LibrarianLayerLockState, WriteRevokesEveryRevokableLockAndBlocksTheirSets)
{
    const auto spLayer = LockedLayer('b');
    const auto spState = CLibrarianLayerLockState::Create(spLayer);
    CLibrarianLayerLockSet objFirstSet(V);
    CLibrarianLayerLockSet objSecondSet(V);
    auto spFirst = Acquired(spState, spLayer, V);
    auto spSecond = Acquired(spState, spLayer, V);
    ASSERT_TRUE(objFirstSet.AddLock(spFirst));
    ASSERT_TRUE(objSecondSet.AddLock(spSecond));
    // The log names locks by address; read now because the sets, their last holders, drop the
    // locks during revocation.
    const std::string strFirst = AddressText(spFirst.get());
    const std::string strSecond = AddressText(spSecond.get());
    spFirst.reset(); // the sets hold them alone now
    spSecond.reset();

    // Started after setup, so only lines from the WRITE acquire and later are counted.
    DetailLog objLog;
    auto spWrite = Acquired(spState, spLayer, W);
    ASSERT_TRUE(spWrite && spWrite->IsLocked());
    const std::string strHash(64, 'b');
    EXPECT_EQ(objLog.Count(strFirst + " Revoking Revokable Lock on " + strHash), 1);
    EXPECT_EQ(objLog.Count(strSecond + " Revoking Revokable Lock on " + strHash), 1);
    EXPECT_EQ(objLog.Count(AddressText(spWrite.get()) + " Acquired Write Lock on " + strHash), 1);
    for (const CLibrarianLayerLockSet* pSet : {&objFirstSet, &objSecondSet})
    {
        EXPECT_EQ(pSet->GetLockResult(), LOCK_RESULT_NOLOCK);
        EXPECT_TRUE(pSet->GetLayerLocks().empty());
        EXPECT_EQ(pSet->GetBlockedByLocks(), CLibrarianLayerLockSet::LockTypeSet {W});
    }
    EXPECT_FALSE(spState->HasLock(V));

    // Once the writer is gone, a new revokable lock is the only one a new writer revokes.
    const std::string strWrite = AddressText(spWrite.get());
    objLog.m_capture.Clear();
    spWrite.reset();
    EXPECT_EQ(objLog.Count(strWrite + " Releasing Write Lock on " + strHash), 1);
    // The earlier revokable locks are gone, as HasLock(V) showed, so spThird alone is revoked by
    // the new writer.
    auto spThird = Acquired(spState, spLayer, V);
    const auto spSecondWrite = Acquired(spState, spLayer, W);
    EXPECT_TRUE(spSecondWrite->IsLocked());
    EXPECT_EQ(objLog.Count(AddressText(spThird.get()) + " Revoking Revokable Lock on " + strHash), 1);
    EXPECT_EQ(spThird->GetBlockedByLockType(), W);
}

TEST(LibrarianLayerLockState, RevocationDestroyingLocksOfTheSameLayerKeepsTheWalkValid)
{
    // Two external layers of one set map to one installed layer: revoking one lock makes the
    // set drop the other, which leaves the list that is being walked and is destroyed.
    const auto spInstalled = LockedLayer('c');
    // All three locks share one lock state but use external layers '1', '2' and '3', so the set
    // holds three entries under different hashes.
    const auto spState = CLibrarianLayerLockState::Create(spInstalled);
    CLibrarianLayerLockSet objSet(V);
    ASSERT_TRUE(objSet.AddLock(Acquired(spState, LockedLayer('1'), V)));
    ASSERT_TRUE(objSet.AddLock(Acquired(spState, LockedLayer('2'), V)));
    ASSERT_TRUE(objSet.AddLock(Acquired(spState, LockedLayer('3'), V)));
    DetailLog objLog;
    const auto spWrite = Acquired(spState, spInstalled, W);
    ASSERT_TRUE(spWrite && spWrite->IsLocked());
    EXPECT_FALSE(spState->HasLock(V));
    EXPECT_TRUE(objSet.GetLayerLocks().empty());
    // Exactly one revocation line is expected, not three: the other two locks are dropped by the
    // set before their turn in the walk.
    int nRevoked = 0;
    for (const auto& strText : objLog.m_capture.Texts())
        nRevoked += strText.find(" Revoking Revokable Lock on ") != std::string::npos;
    EXPECT_EQ(nRevoked, 1);
}

TEST(LibrarianLayerLockState, LockStateLivesWhileARevocationDropsItsLastOtherHolder)
{
    const auto spLayer = LockedLayer('d');
    // Not const, because the handle is reset below to leave the lock as the state's only other
    // holder.
    auto spState = CLibrarianLayerLockState::Create(spLayer);
    auto spSet = std::make_shared<CLibrarianLayerLockSet>(V);
    ASSERT_TRUE(spSet->AddLock(Acquired(spState, spLayer, V)));
    // Created, not acquired, so the AcquireLock call below grants it and triggers the revocation.
    auto spWrite = CLibrarianLayerLock::Create(spLayer, W);
    // Raw pointer so AcquireLock can still be called after spState lets go; the test shows the
    // state survives the call.
    CLibrarianLayerLockState* pState = spState.get();
    spState.reset(); // only the revokable lock holds the lock state now
    ASSERT_TRUE(pState->AcquireLock(spWrite.get()));
    EXPECT_TRUE(spWrite->IsLocked());
    EXPECT_EQ(spWrite->GetLayer(), spLayer);
}

// UpgradeLock returns true whether the upgrade is granted or refused, the outcome being read from
// the lock; it returns false only for a bad request, as RefusedRequestsChangeNothing shows.
TEST(LibrarianLayerLockState, UpgradeToReadOrWrite)
{
    const auto spLayer = LockedLayer('e');
    const auto spState = CLibrarianLayerLockState::Create(spLayer);

    // To READ: never refused.
    auto spReader = Acquired(spState, spLayer, V);
    auto spOther = Acquired(spState, spLayer, V);
    // The other revokable lock stays granted next to the new READ.
    ASSERT_TRUE(spState->UpgradeLock(spReader.get(), R));
    EXPECT_TRUE(spReader->IsLocked());
    EXPECT_EQ(spReader->GetLockType(), R);
    EXPECT_TRUE(spOther->IsLocked());

    // To WRITE while a READ is held: refused, unlisted, lock state kept.
    auto spRefused = Acquired(spState, spLayer, V);
    ASSERT_TRUE(spState->UpgradeLock(spRefused.get(), W));
    EXPECT_EQ(spRefused->GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_EQ(spRefused->GetBlockedByLockType(), R);
    EXPECT_EQ(spRefused->GetLockState(), spState);
    // Leaves spOther as the only granted lock, a revokable one, so WRITE can now be granted.
    spReader.reset();

    // To WRITE once nothing but revokable locks is held: granted, revoking the others only.
    auto spWriter = Acquired(spState, spLayer, V);
    DetailLog objLog;
    ASSERT_TRUE(spState->UpgradeLock(spWriter.get(), W));
    EXPECT_TRUE(spWriter->IsLocked());
    EXPECT_EQ(spWriter->GetLockType(), W);
    EXPECT_EQ(spOther->GetBlockedByLockType(), W);
    EXPECT_FALSE(spOther->IsLocked());
    // The upgrading lock is not among those revoked; the log shows its type changed and its result
    // set twice, to 2 and then to 1.
    EXPECT_EQ(objLog.Count(AddressText(spWriter.get()) + " Revoking Revokable Lock on " + std::string(64, 'e')), 0);
    EXPECT_TRUE(objLog.m_capture.Has("m_eLockType (for " + AddressText(spWriter.get()) + "): 0 (was: 3)"));
    EXPECT_TRUE(objLog.m_capture.Has("Setting lock result for " + AddressText(spWriter.get()) + " to 2"));
    EXPECT_TRUE(objLog.m_capture.Has("Setting lock result for " + AddressText(spWriter.get()) + " to 1"));

    // To WRITE while a PLAY is held.
    const auto spPlayState = CLibrarianLayerLockState::Create(spLayer);
    auto spPlay = Acquired(spPlayState, spLayer, P);
    auto spBlocked = Acquired(spPlayState, spLayer, V);
    ASSERT_TRUE(spPlayState->UpgradeLock(spBlocked.get(), W));
    EXPECT_EQ(spBlocked->GetBlockedByLockType(), P);
    // The refused upgrade still takes spBlocked off the revokable list, leaving no revokable lock
    // on this state.
    EXPECT_FALSE(spPlayState->HasLock(V));
}

// Each bad call returns false with a log line naming the failed check, and leaves locks and state
// as they were.
TEST(LibrarianLayerLockState, RefusedRequestsChangeNothing)
{
    const auto spLayer = LockedLayer('f');
    const auto spState = CLibrarianLayerLockState::Create(spLayer);
    LogCapture objLog;
    EXPECT_FALSE(CLibrarianLayerLockState::Create(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayer"));
    EXPECT_FALSE(CLibrarianLayerLock::Create(nullptr, R));
    EXPECT_TRUE(objLog.Has("Handed in NULL spExternalLayer"));
    EXPECT_FALSE(spState->AcquireLock(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL pLock"));

    // 7 is not one of the lock types, so AcquireLock refuses it and the lock stays NOLOCK; HasLock
    // refuses -1 the same way.
    auto spInvalid = CLibrarianLayerLock::Create(spLayer, static_cast<LayerLockType>(7));
    EXPECT_FALSE(spState->AcquireLock(spInvalid.get()));
    EXPECT_TRUE(objLog.Has("Invalid layer lock type 7"));
    EXPECT_FALSE(spState->HasLock(static_cast<LayerLockType>(-1)));
    EXPECT_TRUE(objLog.Has("Invalid layer lock type -1"));
    EXPECT_EQ(spInvalid->GetLockResult(), LOCK_RESULT_NOLOCK);

    auto spRead = Acquired(spState, spLayer, R);
    // AcquireLock takes only a lock not yet granted.
    EXPECT_FALSE(spState->AcquireLock(spRead.get())); // already granted
    EXPECT_TRUE(objLog.Has("pLock->GetLockResult() != LOCK_RESULT_LOCKED is false"));
    auto spWrongType = CLibrarianLayerLock::Create(spLayer, R);
    // AcquireWriteLock and ReleasePlayLock each check the lock's type before doing anything.
    EXPECT_FALSE(spState->AcquireWriteLock(spWrongType.get()));
    EXPECT_TRUE(objLog.Has("pLock->GetLockType() == LAYER_LOCK_TYPE_WRITE is false"));
    EXPECT_FALSE(spState->ReleasePlayLock(spRead.get()));
    EXPECT_TRUE(objLog.Has("pLock->GetLockType() == LAYER_LOCK_TYPE_PLAY is false"));

    // Upgrades of a READ lock, of a lock not granted and to PLAY.
    EXPECT_FALSE(spState->UpgradeLock(spRead.get(), W));
    EXPECT_TRUE(objLog.Has("pLock->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE is false"));
    EXPECT_TRUE(spRead->IsLocked());
    EXPECT_EQ(spRead->GetLockType(), R);
    // Never acquired, so UpgradeLock stops at the IsLocked check.
    auto spNotGranted = CLibrarianLayerLock::Create(spLayer, V);
    EXPECT_FALSE(spState->UpgradeLock(spNotGranted.get(), R));
    EXPECT_TRUE(objLog.Has("pLock->IsLocked() is false"));
    auto spRevokable = Acquired(spState, spLayer, V);
    // Only READ and WRITE are valid upgrade targets; the lock stays REVOKABLE and listed.
    EXPECT_FALSE(spState->UpgradeLock(spRevokable.get(), P));
    EXPECT_TRUE(objLog.Has("eNewLockType == LAYER_LOCK_TYPE_READ || eNewLockType == LAYER_LOCK_TYPE_WRITE is false"));
    EXPECT_TRUE(spRevokable->IsLocked());
    EXPECT_EQ(spRevokable->GetLockType(), V);
    EXPECT_TRUE(spState->HasLock(V));

    // A lock granted by another lock state is not listed here.
    const auto spOtherState = CLibrarianLayerLockState::Create(spLayer);
    // Granted by spOtherState, so spState finds it in its revokable list neither for upgrade nor
    // for release, and the lock stays granted.
    auto spElsewhere = Acquired(spOtherState, spLayer, V);
    EXPECT_FALSE(spState->UpgradeLock(spElsewhere.get(), R));
    EXPECT_TRUE(objLog.Has("m_setRevokableLocks.find(pLock) != m_setRevokableLocks.end() is false"));
    EXPECT_FALSE(spState->ReleaseLock(spElsewhere.get()));
    EXPECT_TRUE(objLog.Has("itLock != m_setRevokableLocks.end() is false"));
    EXPECT_TRUE(spElsewhere->IsLocked());
}

// A lock goes through creation, refused calls while not granted, grant, diff and set bookkeeping,
// release on destruction, and a refused request moved to FAILED.
TEST(LibrarianLayerLock, TransitionsAndTheirChecks)
{
    const auto spLayer = LockedLayer('g');
    const auto spState = CLibrarianLayerLockState::Create(spLayer);
    DetailLog objLog;
    // Created without a lock state, so GetLayer returns null and logs, while GetExternalLayer
    // already returns the layer.
    auto spLock = CLibrarianLayerLock::Create(spLayer, V);
    const std::string strLock = AddressText(spLock.get());
    EXPECT_EQ(spLock->GetExternalLayer(), spLayer);
    EXPECT_EQ(spLock->GetBlockedByLockType(), LAYER_LOCK_TYPE_COUNT);
    EXPECT_FALSE(spLock->GetLayer());
    EXPECT_TRUE(objLog.m_capture.Has("m_spLockState is NULL"));
    EXPECT_FALSE(spLock->IsLayerBeingPlayed());
    EXPECT_FALSE(spLock->ResetLockResult());
    EXPECT_TRUE(objLog.m_capture.Has("m_eResult == LOCK_RESULT_LOCKED is false"));
    // These calls need a granted lock, and each failure logs the lock's current value by its
    // address.
    EXPECT_FALSE(spLock->UpdateLockType(R));
    EXPECT_TRUE(objLog.m_capture.Has("m_eResult (for " + strLock + "): 2"));
    EXPECT_FALSE(spLock->RevokeLock());
    EXPECT_TRUE(objLog.m_capture.Has("m_eLockType (for " + strLock + "): 3"));
    EXPECT_FALSE(spLock->HandleLock(nullptr));
    EXPECT_TRUE(objLog.m_capture.Has("Handed in NULL spLockState"));

    // The grant writes two lines at different levels, 15 and 7, both checked below.
    ASSERT_TRUE(spState->AcquireLock(spLock.get()));
    const CapturedLogLine* pAcquired = objLog.m_capture.Find(strLock + " Acquired Revokable Lock on " +
                                                             std::string(64, 'g'));
    ASSERT_NE(pAcquired, nullptr);
    EXPECT_EQ(pAcquired->nLevel, 15);
    const CapturedLogLine* pResult = objLog.m_capture.Find("Setting lock result for " + strLock + " to 1");
    ASSERT_NE(pResult, nullptr);
    EXPECT_EQ(pResult->nLevel, 7);
    EXPECT_EQ(spLock->GetLayer(), spLayer);

    // Diffs: one at a time.
    const auto spDiff = CLayerDiffTestAccess::Make(spLayer, {});
    // A lock holds at most one diff, so ClearLayerDiff has to come before another SetLayerDiff.
    EXPECT_FALSE(spLock->SetLayerDiff(nullptr));
    EXPECT_TRUE(spLock->SetLayerDiff(spDiff));
    EXPECT_FALSE(spLock->SetLayerDiff(spDiff));
    EXPECT_TRUE(objLog.m_capture.Has("m_spLayerDiff == 0 is false"));
    EXPECT_TRUE(spLock->ClearLayerDiff());
    EXPECT_TRUE(spLock->SetLayerDiff(spDiff));

    // Set membership.
    CLibrarianLayerLockSet objSet(V);
    CLibrarianLayerLockSet objOtherSet(V);
    // A lock belongs to at most one set, and OnRemovedFromSet accepts only that set.
    EXPECT_FALSE(spLock->OnAddedToSet(nullptr));
    EXPECT_TRUE(objLog.m_capture.Has("Handed in NULL pLockSet"));
    EXPECT_TRUE(spLock->OnAddedToSet(&objSet));
    EXPECT_FALSE(spLock->OnAddedToSet(&objOtherSet));
    EXPECT_TRUE(objLog.m_capture.Has("m_pLockSet == 0 is false"));
    EXPECT_FALSE(spLock->OnRemovedFromSet(&objOtherSet));
    EXPECT_TRUE(objLog.m_capture.Has("m_pLockSet == pLockSet is false"));
    EXPECT_TRUE(spLock->OnRemovedFromSet(&objSet));

    // A granted lock whose last holder drops it leaves its list.
    spLock.reset();
    EXPECT_TRUE(objLog.m_capture.Has(strLock + " Releasing Revokable Lock on " + std::string(64, 'g')));
    EXPECT_FALSE(spState->HasLock(V));
    // With the revokable lock released, nothing blocks WRITE.
    const auto spWrite = Acquired(spState, spLayer, W);
    EXPECT_TRUE(spWrite->IsLocked());

    // A refused lock released by HandleFailed / HandleNoLock transitions.
    auto spFailing = Acquired(spState, spLayer, R);
    EXPECT_EQ(spFailing->GetBlockedByLockType(), W);
    EXPECT_TRUE(spFailing->HandleFailed());
    EXPECT_EQ(spFailing->GetLockResult(), LOCK_RESULT_FAILED);
}

// A lock granted without being listed cannot be released from its lock state: its destructor
// says so and still lets go of the lock state.
TEST(LibrarianLayerLock, DestroyingAnUnlistedGrantedLockLogsAndLetsGo)
{
    const auto spLayer = LockedLayer('h');
    const auto spState = CLibrarianLayerLockState::Create(spLayer);
    auto spLock = CLibrarianLayerLock::Create(spLayer, V);
    // HandleLock hands the state to the lock directly instead of going through AcquireLock, so the
    // lock is granted without being listed.
    ASSERT_TRUE(spLock->HandleLock(spState));
    LogCapture objLog;
    spLock.reset();
    EXPECT_TRUE(objLog.Has("Call m_spLockState->ReleaseLock(this) failed"));
    EXPECT_TRUE(objLog.Has("m_eResult == LOCK_RESULT_NOLOCK is false"));
    EXPECT_TRUE(objLog.Has("m_spLockState == 0 is false"));
    // The lock let go of its reference even though release failed, so spState is the only one
    // left.
    EXPECT_EQ(spState.use_count(), 1);
}

} // namespace
