/*
 * Tests a lock set that holds one lock of a single type per layer, keyed by layer hash. It covers
 * adding locks, being blocked or failed, revoking, carrying layer diffs and summing their change
 * cost. Each test builds layers and lock states through fixture helpers, acquires locks with
 * Acquired and hands them to the set. It then checks the set's result, its blocked-by types, the
 * locks it still holds and the log lines its checks write. Order matters: a set that is blocked or
 * has failed has let go of its locks and refuses further locks and diffs, so those steps come last
 * or use a fresh set.
 */
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"

#include "LayerDiffFixture.h"
#include "LayerLockFixture.h"

#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CChangeCost.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// One-letter names for the four lock types keep the calls short; V is the revokable kind.
constexpr LayerLockType W = LAYER_LOCK_TYPE_WRITE;
constexpr LayerLockType R = LAYER_LOCK_TYPE_READ;
constexpr LayerLockType P = LAYER_LOCK_TYPE_PLAY;
constexpr LayerLockType V = LAYER_LOCK_TYPE_REVOKABLE;

// Two layers, each with its lock state, and a set of locks of one type on both.
struct TwoLayers
{
    // Builds layers 'a' and 'b', each with its own lock state, acquires a lock of eType on each
    // and adds it to the set, so every test starts from a set holding two granted locks.
    explicit TwoLayers(LayerLockType eType) : objSet(eType)
    {
        for (int n = 0; n < 2; ++n)
        {
            arrLayers[n] = LockedLayer(static_cast<char>('a' + n));
            arrStates[n] = CLibrarianLayerLockState::Create(arrLayers[n]);
            // A failed add is reported here but construction carries on, so the test body still
            // runs and shows what went wrong.
            EXPECT_TRUE(objSet.AddLock(Acquired(arrStates[n], arrLayers[n], eType)));
        }
    }

    std::shared_ptr<CLayer> arrLayers[2];
    // Kept so tests can ask HasLock and acquire further locks on the same layers from outside the
    // set.
    std::shared_ptr<CLibrarianLayerLockState> arrStates[2];
    // Declared last, so it is destroyed first and releases its locks before the arrays let go of
    // the lock states and layers.
    CLibrarianLayerLockSet objSet;
};

// A second lock on a hash already in the map is refused without replacing the first; null and
// ungranted locks are refused too, each with its own log line.
TEST(LibrarianLayerLockSet, AddLockKeysByTheLayersHashOnce)
{
    TwoLayers objLayers(R);
    EXPECT_EQ(objLayers.objSet.GetLockType(), R);
    EXPECT_TRUE(objLayers.objSet.IsLocked());
    ASSERT_EQ(objLayers.objSet.GetLayerLocks().size(), 2u);
    // Kept to show that the refused second add leaves this exact lock in place.
    const auto spFirst = objLayers.objSet.GetLayerLocks().at(objLayers.arrLayers[0]->GetHash());

    LogCapture objLog;
    // The lock state grants a second READ on layer 'a', since READ is compatible with READ, so
    // only the set's own hash check refuses it.
    const auto spSecond = Acquired(objLayers.arrStates[0], objLayers.arrLayers[0], R);
    EXPECT_FALSE(objLayers.objSet.AddLock(spSecond));
    EXPECT_TRUE(objLog.Has("m_mapLayerLocks.find(rStrHash) == m_mapLayerLocks.end() is false"));
    EXPECT_EQ(objLayers.objSet.GetLayerLocks().at(objLayers.arrLayers[0]->GetHash()), spFirst);
    EXPECT_FALSE(objLayers.objSet.AddLock(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayerLock"));
    // Created but never acquired, so it is not locked.
    EXPECT_FALSE(objLayers.objSet.AddLock(CLibrarianLayerLock::Create(LockedLayer('z'), R)));
    EXPECT_TRUE(objLog.Has("spLayerLock->IsLocked() is false"));

    // A lock already in another set is refused.
    CLibrarianLayerLockSet objOther(R);
    // spFirst already belongs to objLayers.objSet, so OnAddedToSet refuses a second set and
    // nothing is stored.
    EXPECT_FALSE(objOther.AddLock(spFirst));
    EXPECT_TRUE(objLog.Has("Call spLayerLock->OnAddedToSet(this) failed"));
    EXPECT_TRUE(objOther.GetLayerLocks().empty());
}

// A blocked-by type turns the set to NOLOCK and releases both locks from their lock states;
// blocked-by types are kept as a set, so the repeated W is stored once.
TEST(LibrarianLayerLockSet, BlockedAndFailedSetsReleaseEveryLock)
{
    TwoLayers objLayers(R);
    EXPECT_TRUE(objLayers.objSet.AddBlockedByLock(W));
    EXPECT_TRUE(objLayers.objSet.AddBlockedByLock(P));
    EXPECT_TRUE(objLayers.objSet.AddBlockedByLock(W));
    EXPECT_EQ(objLayers.objSet.GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_EQ(objLayers.objSet.GetBlockedByLocks(), (CLibrarianLayerLockSet::LockTypeSet {W, P}));
    EXPECT_TRUE(objLayers.objSet.GetLayerLocks().empty());
    EXPECT_FALSE(objLayers.arrStates[0]->HasLock(R));
    EXPECT_FALSE(objLayers.arrStates[1]->HasLock(R));

    // Granted locks are no longer taken.
    LogCapture objLog;
    EXPECT_FALSE(objLayers.objSet.AddLock(Acquired(objLayers.arrStates[0], objLayers.arrLayers[0], R)));
    EXPECT_TRUE(objLog.Has("IsLocked() is false"));

    // HandleFailed moves the set to FAILED but keeps the blocked-by types it already had.
    TwoLayers objFailing(W);
    EXPECT_TRUE(objFailing.objSet.AddBlockedByLock(R));
    EXPECT_TRUE(objFailing.objSet.HandleFailed());
    EXPECT_EQ(objFailing.objSet.GetLockResult(), LOCK_RESULT_FAILED);
    EXPECT_EQ(objFailing.objSet.GetBlockedByLocks(), CLibrarianLayerLockSet::LockTypeSet {R});
    // Failing a set that was never blocked also drops both locks and frees WRITE on the states.
    TwoLayers objFailed(W);
    EXPECT_TRUE(objFailed.objSet.HandleFailed());
    EXPECT_TRUE(objFailed.objSet.GetLayerLocks().empty());
    EXPECT_FALSE(objFailed.arrStates[0]->HasLock(W));
}

// RevokeLock checks the set's type first, then its result; each refusal leaves the set as it was.
TEST(LibrarianLayerLockSet, RevokeLockOnlyOnLockedRevokableSets)
{
    LogCapture objLog;
    TwoLayers objRead(R);
    EXPECT_FALSE(objRead.objSet.RevokeLock());
    EXPECT_TRUE(objLog.Has("m_eLockType == LAYER_LOCK_TYPE_REVOKABLE is false"));
    EXPECT_TRUE(objRead.objSet.IsLocked());
    EXPECT_EQ(objRead.objSet.GetLayerLocks().size(), 2u);

    // The type check passes here, so the locked-result check is the one that refuses.
    TwoLayers objBlocked(V);
    objBlocked.objSet.AddBlockedByLock(P);
    EXPECT_FALSE(objBlocked.objSet.RevokeLock());
    EXPECT_TRUE(objLog.Has("m_eResult == LOCK_RESULT_LOCKED is false"));
    EXPECT_EQ(objBlocked.objSet.GetBlockedByLocks(), CLibrarianLayerLockSet::LockTypeSet {P});

    // A writer on one layer takes the whole set.
    TwoLayers objRevokable(V);
    // Nothing is called on the set: the WRITE acquire revokes the revokable lock on layer 'b', the
    // set learns of it through that lock and lets go of layer 'a' too.
    const auto spWrite = Acquired(objRevokable.arrStates[1], objRevokable.arrLayers[1], W);
    ASSERT_TRUE(spWrite->IsLocked());
    EXPECT_EQ(objRevokable.objSet.GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_TRUE(objRevokable.objSet.GetLayerLocks().empty());
    EXPECT_EQ(objRevokable.objSet.GetBlockedByLocks(), CLibrarianLayerLockSet::LockTypeSet {W});
    EXPECT_FALSE(objRevokable.arrStates[0]->HasLock(V));
}

TEST(LibrarianLayerLockSet, DiffsAreCarriedOnTheLocks)
{
    TwoLayers objLayers(V);
    // The chunk's 10 and 4 show up below as bytes to install and to download, and the entry's 3 as
    // bytes to uninstall.
    const auto spDiff = CLayerDiffTestAccess::Make(objLayers.arrLayers[0], {DescribedChunk("A", 10, 4)},
                                                   {{nullptr, "x", "", 3}});
    CChangeCost objCost;
    ASSERT_TRUE(objLayers.objSet.ComputeChangeCost(objCost));
    EXPECT_EQ(objCost, CChangeCost()); // no diffs yet

    LogCapture objLog;
    ASSERT_TRUE(objLayers.objSet.AddLayerDiff(spDiff));
    // The lock on layer 'a' already carries a diff, so the same one is refused.
    EXPECT_FALSE(objLayers.objSet.AddLayerDiff(spDiff));
    EXPECT_TRUE(objLog.Has("Call spLayerLock->SetLayerDiff(spLayerDiff) failed"));
    EXPECT_EQ(objLayers.objSet.GetLayerDiff(objLayers.arrLayers[0]->GetHash()), spDiff);
    EXPECT_FALSE(objLayers.objSet.GetLayerDiff(objLayers.arrLayers[1]->GetHash()));
    ASSERT_TRUE(objLayers.objSet.ComputeChangeCost(objCost));
    EXPECT_EQ(objCost.m_uBytesToDownload, 4u);
    EXPECT_EQ(objCost.m_uBytesToInstall, 10u);
    EXPECT_EQ(objCost.m_uBytesToUninstall, 3u);

    // Layer 'q' has no lock in the set, so its diff is refused; the log names its hash, 64 'q'
    // characters.
    const auto spUnlocked = LockedLayer('q');
    EXPECT_FALSE(objLayers.objSet.AddLayerDiff(CLayerDiffTestAccess::Make(spUnlocked, {})));
    EXPECT_TRUE(objLog.Has("Layer is not locked.  hash=" + std::string(64, 'q')));
    EXPECT_FALSE(objLayers.objSet.GetLayerDiff(spUnlocked->GetHash()));
    EXPECT_FALSE(objLayers.objSet.AddLayerDiff(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayerDiff"));
    EXPECT_FALSE(objLayers.objSet.AddLayerDiff(CLayerDiffTestAccess::Make(nullptr, {})));
    EXPECT_TRUE(objLog.Has("spLayer is NULL"));

    // A diff whose cost cannot be counted fails the sum and leaves the caller's cost.
    ASSERT_TRUE(objLayers.objSet.AddLayerDiff(CLayerDiffTestAccess::Make(objLayers.arrLayers[1], {nullptr})));
    // 77 stands for whatever the caller held; a failed sum must leave it unchanged.
    CChangeCost objKept;
    objKept.m_uBytesToInstall = 77;
    EXPECT_FALSE(objLayers.objSet.ComputeChangeCost(objKept));
    EXPECT_TRUE(objLog.Has("Call objChangeCost.IncChangeCost(spLayerDiff) failed"));
    EXPECT_EQ(objKept.m_uBytesToInstall, 77u);

    // Clearing drops the diffs on every lock, so spDiff can be added again.
    ASSERT_TRUE(objLayers.objSet.ClearLayerDiffs());
    EXPECT_FALSE(objLayers.objSet.GetLayerDiff(objLayers.arrLayers[0]->GetHash()));
    EXPECT_TRUE(objLayers.objSet.AddLayerDiff(spDiff));

    // A set that is not locked refuses them all.
    objLayers.objSet.AddBlockedByLock(W);
    // Cleared so the check below sees only lines from calls made after blocking.
    objLog.Clear();
    EXPECT_FALSE(objLayers.objSet.AddLayerDiff(spDiff));
    EXPECT_FALSE(objLayers.objSet.GetLayerDiff(objLayers.arrLayers[0]->GetHash()));
    // Refused by the locked-result check, so objKept keeps the 77 from before.
    EXPECT_FALSE(objLayers.objSet.ComputeChangeCost(objKept));
    EXPECT_TRUE(objLog.Has("m_eResult == LOCK_RESULT_LOCKED is false"));
    EXPECT_EQ(objKept.m_uBytesToInstall, 77u);
}

TEST(LibrarianLayerLockSet, ContainsAllLayerDiffsOfTheProduct)
{
    // True only when each layer of the product has a diff in the set; a product with no layers is
    // trivially covered.
    TwoLayers objLayers(V);
    const auto spProduct = CProduct::Create();
    LogCapture objLog;
    EXPECT_TRUE(objLayers.objSet.ContainsAllLayerDiffs(spProduct)); // no layers
    EXPECT_FALSE(objLayers.objSet.ContainsAllLayerDiffs(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL spProduct"));
    ASSERT_TRUE(spProduct->AddLayer(objLayers.arrLayers[0]));
    ASSERT_TRUE(spProduct->AddLayer(objLayers.arrLayers[1]));
    EXPECT_FALSE(objLayers.objSet.ContainsAllLayerDiffs(spProduct));
    ASSERT_TRUE(objLayers.objSet.AddLayerDiff(CLayerDiffTestAccess::Make(objLayers.arrLayers[0], {})));
    EXPECT_FALSE(objLayers.objSet.ContainsAllLayerDiffs(spProduct));
    ASSERT_TRUE(objLayers.objSet.AddLayerDiff(CLayerDiffTestAccess::Make(objLayers.arrLayers[1], {})));
    EXPECT_TRUE(objLayers.objSet.ContainsAllLayerDiffs(spProduct));

    // The set no longer holds locks once failed, so it is simply false, with no log line.
    objLayers.objSet.HandleFailed();
    objLog.Clear();
    EXPECT_FALSE(objLayers.objSet.ContainsAllLayerDiffs(spProduct));
    EXPECT_TRUE(objLog.Texts().empty()) << objLog.Dump();
}

TEST(LibrarianLayerLockSet, IsAnyLayerBeingPlayed)
{
    // The check looks at the layers' lock states, so a PLAY lock taken outside the set on layer
    // 'b' makes it true.
    TwoLayers objLayers(R);
    EXPECT_FALSE(objLayers.objSet.IsAnyLayerBeingPlayed());
    const auto spPlay = Acquired(objLayers.arrStates[1], objLayers.arrLayers[1], P);
    EXPECT_TRUE(objLayers.objSet.IsAnyLayerBeingPlayed());
}

TEST(LibrarianLayerLockSet, DestroyingTheSetReleasesItsLocks)
{
    const auto spLayer = LockedLayer('d');
    const auto spState = CLibrarianLayerLockState::Create(spLayer);
    {
        // The set holds the only reference to the lock, so leaving this scope releases WRITE on
        // the state.
        CLibrarianLayerLockSet objSet(W);
        ASSERT_TRUE(objSet.AddLock(Acquired(spState, spLayer, W)));
        EXPECT_TRUE(spState->HasLock(W));
    }
    EXPECT_FALSE(spState->HasLock(W));
}

} // namespace
