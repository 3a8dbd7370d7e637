/*
 * Tests how a loaded librarian product hands out layer locks for layers named in a warehouse
 * product, and what those locks do to the installed product. Every test starts from one installed
 * release whose two layers have folders on disk. The fixture loads it and keeps the product.xml
 * text to compare against later. The shared lock kinds only point the plan's layer at an installed
 * folder, while a WRITE lock re-keys the installed layer under the new hash, renames its folder,
 * and drops that layer and its playables from product.xml. Lock sets hold one lock per hash,
 * report every lock kind that blocks them, and can be upgraded from REVOKABLE to READ or WRITE per
 * layer before PrepLayerForWrite takes a written layer over.
 */
#include "quillmoor/librarian/products/CLibrarianProduct.h"

#include "../layers/LayerDiffFixture.h"
#include "LibrarianProductFixture.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"

#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// Installed: "base" (a) used by Main, "data" (b) used by Extra.
const std::string INSTALLED = ReleaseXml("1.0", LayerXml("base", 'a') + LayerXml("data", 'b') +
                                                    PlayableXml("Main", '1', {"base"}) +
                                                    PlayableXml("Extra", '2', {"base", "data"}));

// Shared by every test in this file. After SetUp, GetLayerByHash finds both installed layers, a
// and b, and each has its own folder on disk.
class LayerLocks : public LibrarianProductTest
{
protected:
    void SetUp() override
    {
        WriteProduct(INSTALLED);
        // The folders are made before Load, so the loaded layers start with real folders that
        // later tests rename, remove or expect to stay.
        m_pathBase = MakeLayerFolder('a');
        m_pathData = MakeLayerFolder('b');
        m_spLibrarianProduct = Load();
        ASSERT_TRUE(m_spLibrarianProduct);
        // This is the file text straight after loading. Tests compare against it to show that a
        // step left product.xml untouched.
        m_strInstalledXml = ProductXml();
    }
    // Looks the layer up by hash in the in-memory product. After a WRITE re-key, the old hash
    // gives null and the new hash gives the same object.
    std::shared_ptr<CLayer> InstalledLayer(char chHash) const
    {
        return m_spLibrarianProduct->GetProduct()->GetLayerByHash(KHash(chHash));
    }
    // Builds a one-release warehouse product naming a single layer and locks that named layer. A
    // refused lock still comes back as an object whose result is LOCK_RESULT_NOLOCK.
    std::shared_ptr<CLibrarianLayerLock> Lock(LayerLockType eType, const std::string& strName, char chHash)
    {
        WarehouseProduct objProduct;
        objProduct.Release("1.0").Layer(strName, Hash(chHash));
        return m_spLibrarianProduct->AcquireLayerLock(eType, objProduct.NamedLayer(strName));
    }

    fs::path m_pathBase;
    fs::path m_pathData;
    std::shared_ptr<CLibrarianProduct> m_spLibrarianProduct;
    std::string m_strInstalledXml;
};

// These are the lock kinds the first test expects to behave alike. Each one only points the plan's
// layer at a folder and leaves the disk and product.xml unchanged.
const LayerLockType SHARED_TYPES[] = {LAYER_LOCK_TYPE_READ, LAYER_LOCK_TYPE_PLAY, LAYER_LOCK_TYPE_REVOKABLE};

} // namespace

TEST_F(LayerLocks, SharedLocksOnlyPointThePlansLayerAtTheInstalledFolder)
{
    struct Case
    {
        const char* szName;
        const char* szLayerName;
        char chHash;
        fs::path pathExpected; // relative to the product folder
    };
    // "other name" with hash b matches installed b by hash. "base" with hash c matches installed
    // base by name, so it gets a's folder. "fresh" with hash d matches nothing, so it gets a
    // folder named by the first 32 characters of its own hash.
    const Case aCases[] = {
        {"found by hash", "other name", 'b', Hash('b').substr(0, 32)},
        {"found by name in the newest release", "base", 'c', Hash('a').substr(0, 32)},
        {"not installed", "fresh", 'd', Hash('d').substr(0, 32)},
    };
    for (const LayerLockType eType : SHARED_TYPES)
    {
        for (const Case& rCase : aCases)
        {
            SCOPED_TRACE(std::string(rCase.szName) + " " + std::to_string(eType));
            WarehouseProduct objProduct;
            objProduct.Release("1.0").Layer(rCase.szLayerName, Hash(rCase.chHash));
            const auto spNamedLayer = objProduct.NamedLayer(rCase.szLayerName);
            const auto spLock = m_spLibrarianProduct->AcquireLayerLock(eType, spNamedLayer);
            ASSERT_TRUE(spLock);
            EXPECT_TRUE(spLock->IsLocked());
            // The plan's layer and the lock's layer must both name the expected folder. The lock
            // sets the folder on the layer object the plan holds.
            EXPECT_EQ(spNamedLayer->GetLayer()->GetLayerDir(), fs_path_text(m_pathProduct / rCase.pathExpected));
            EXPECT_EQ(spLock->GetLayer()->GetLayerDir(), fs_path_text(m_pathProduct / rCase.pathExpected));
        }
    }
    // A layer not yet installed joins the installed product in memory only.
    ASSERT_TRUE(InstalledLayer('d'));
    // Layer d exists only in memory: no folder was created for it, and the checks below show
    // product.xml kept its baseline text.
    EXPECT_FALSE(fs::exists(m_pathProduct / Hash('d').substr(0, 32)));
    // Matching base by name under hash c did not re-key it. Only a WRITE re-keys, as the next test
    // shows.
    EXPECT_EQ(InstalledLayer('a')->GetHash(), KHash('a'));
    EXPECT_EQ(ProductXml(), m_strInstalledXml);
    EXPECT_TRUE(fs::exists(m_pathBase));
}

TEST_F(LayerLocks, AWriteLockTakesTheInstalledLayerOverUnderItsNewHash)
{
    WarehouseProduct objProduct;
    objProduct.Release("1.0").Layer("data", Hash('e'));
    const auto spNamedLayer = objProduct.NamedLayer("data");
    const auto spInstalled = InstalledLayer('b');
    const auto spLock = m_spLibrarianProduct->AcquireLayerLock(LAYER_LOCK_TYPE_WRITE, spNamedLayer);
    ASSERT_TRUE(spLock);
    EXPECT_TRUE(spLock->IsLocked());
    // Re-keyed, folder renamed, the plan's layer pointed at it.
    EXPECT_EQ(InstalledLayer('e'), spInstalled);
    // The old key b is gone, and the same object now sits under e.
    EXPECT_FALSE(InstalledLayer('b'));
    const fs::path pathRenamed = m_pathProduct / Hash('e').substr(0, 32);
    EXPECT_TRUE(fs::is_directory(pathRenamed));
    EXPECT_FALSE(fs::exists(m_pathData));
    EXPECT_EQ(spInstalled->GetLayerDir(), fs_path_text(pathRenamed));
    EXPECT_EQ(spNamedLayer->GetLayer()->GetLayerDir(), fs_path_text(pathRenamed));
    // The named layer and the playable using it left product.xml; the rest stayed.
    const std::string strXml = ProductXml();
    // Extra used data, so it goes with it. Main uses only base, so Main and hash a stay in the
    // file.
    EXPECT_EQ(strXml.find("name=\"data\""), std::string::npos) << strXml;
    EXPECT_EQ(strXml.find("name=\"Extra\""), std::string::npos) << strXml;
    EXPECT_NE(strXml.find("name=\"Main\""), std::string::npos) << strXml;
    EXPECT_NE(strXml.find(Hash('a')), std::string::npos) << strXml;

    // A second WRITE on that layer is refused and changes nothing.
    const auto spRefused = Lock(LAYER_LOCK_TYPE_WRITE, "data", 'e');
    ASSERT_TRUE(spRefused);
    EXPECT_EQ(spRefused->GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_EQ(spRefused->GetBlockedByLockType(), LAYER_LOCK_TYPE_WRITE);
    EXPECT_EQ(ProductXml(), strXml);
}

TEST_F(LayerLocks, TakingOverALayerThatLeavesNoReleaseRemovesTheProductFile)
{
    // Both playables use "base": without it the product has no release, and the old file, which
    // the writer then keeps, would still name the folder about to be renamed.
    const auto spLock = Lock(LAYER_LOCK_TYPE_WRITE, "base", 'f');
    ASSERT_TRUE(spLock);
    EXPECT_TRUE(spLock->IsLocked());
    // With no release left, the file is deleted rather than rewritten. The folder of a is still
    // renamed to f's name.
    EXPECT_FALSE(fs::exists(m_pathProduct / "product.xml"));
    EXPECT_TRUE(fs::is_directory(m_pathProduct / Hash('f').substr(0, 32)));
    EXPECT_FALSE(fs::exists(m_pathBase));
}

TEST_F(LayerLocks, HashesThatCannotNameAFolderAreRefusedBeforeAnythingChanges)
{
    // Four combinations: WRITE or READ, each on the installed name "data" and on the unknown name
    // "fresh".
    for (const LayerLockType eType : {LAYER_LOCK_TYPE_WRITE, LAYER_LOCK_TYPE_READ})
    {
        for (const std::string strName : {"data", "fresh"})
        {
            SCOPED_TRACE(strName + " " + std::to_string(eType));
            WarehouseProduct objProduct;
            objProduct.Release("1.0").Layer(strName, "../../Escape");
            LogCapture capture;
            const auto spLock = m_spLibrarianProduct->AcquireLayerLock(eType, objProduct.NamedLayer(strName));
            // A READ of an installed layer found by name only reads it.
            const bool bReadsInstalled = eType == LAYER_LOCK_TYPE_READ && strName == "data";
            // A READ matched by name keeps the installed folder, so the bad hash never names a
            // folder and a lock is given. Every other combination yields null and logs the
            // refusal.
            EXPECT_EQ(static_cast<bool>(spLock), bReadsInstalled);
            if (!bReadsInstalled)
            {
                EXPECT_TRUE(capture.Has("Refused layer hash '../../Escape': not 64 lowercase hexadecimal characters"))
                    << capture.Dump();
            }
        }
    }
    // After all four attempts, nothing changed on disk or in the file, and no Escape entry
    // appeared under the content folder.
    EXPECT_EQ(ProductXml(), m_strInstalledXml);
    EXPECT_TRUE(fs::is_directory(m_pathData));
    EXPECT_EQ(InstalledLayer('b')->GetLayerDir(), fs_path_text(m_pathData));
    EXPECT_FALSE(fs::exists(m_pathContent / "Escape"));
}

TEST_F(LayerLocks, ALockSetHoldsOneLockPerLayerOrListsEveryRefusingKind)
{
    WarehouseProduct objProduct;
    objProduct.Release("1.0").Layer("base", Hash('a')).Layer("data", Hash('b')).Playable("Main", '1', {"base"});
    // A REVOKABLE set over layers a and b. Its map is keyed by hash and holds the installed layer
    // objects themselves.
    const auto spSet = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, objProduct.Get());
    ASSERT_TRUE(spSet);
    EXPECT_TRUE(spSet->IsLocked());
    ASSERT_EQ(spSet->GetLayerLocks().size(), 2u);
    EXPECT_EQ(spSet->GetLayerLocks().at(KHash('a'))->GetLayer(), InstalledLayer('a'));

    // A WRITE on one layer and a PLAY on the other: a WRITE set is refused by both kinds.
    const auto spWrite = Lock(LAYER_LOCK_TYPE_WRITE, "base", 'a');
    ASSERT_TRUE(spWrite && spWrite->IsLocked());
    EXPECT_FALSE(spSet->IsLocked()); // the revokable set gave way
    const auto spPlay = Lock(LAYER_LOCK_TYPE_PLAY, "data", 'b');
    ASSERT_TRUE(spPlay && spPlay->IsLocked());
    // A WRITE on both layers is now refused by two kinds of lock: a holds WRITE and b holds PLAY.
    // The set takes no locks and lists both kinds, not just the first it met.
    const auto spBlocked = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_WRITE, objProduct.Get());
    ASSERT_TRUE(spBlocked);
    EXPECT_EQ(spBlocked->GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_TRUE(spBlocked->GetLayerLocks().empty());
    EXPECT_EQ(spBlocked->GetBlockedByLocks(),
              (CLibrarianLayerLockSet::LockTypeSet {LAYER_LOCK_TYPE_WRITE, LAYER_LOCK_TYPE_PLAY}));

    LogCapture capture;
    // A null product gives null and a logged line instead of a set.
    EXPECT_FALSE(m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_READ, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spProduct"));
}

// Both releases name base with hash a, so the walk meets hash a twice. The second AddLock on that
// hash fails, and the whole set is refused.
TEST_F(LayerLocks, TwoNamedLayersOfOneHashGiveNoSet)
{
    WarehouseProduct objProduct;
    objProduct.Release("1.0").Layer("base", Hash('a'));
    objProduct.Release("2.0").Layer("base", Hash('a'));
    LogCapture capture;
    EXPECT_FALSE(m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_READ, objProduct.Get()));
    EXPECT_TRUE(capture.Has("Call spLockSet->AddLock(spLock) failed")) << capture.Dump();
    // Every lock the walk took was given back.
    const auto spWrite = Lock(LAYER_LOCK_TYPE_WRITE, "base", 'a');
    ASSERT_TRUE(spWrite);
    EXPECT_TRUE(spWrite->IsLocked());
}

TEST_F(LayerLocks, UpgradingTakesReadWhereNothingDiffersAndWriteElsewhere)
{
    WarehouseProduct objProduct;
    objProduct.Release("1.0").Layer("base", Hash('a')).Layer("data", Hash('b'));
    const auto spSet = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, objProduct.Get());
    ASSERT_TRUE(spSet && spSet->IsLocked());
    // Nothing differs in "base"; "data" carries no diff.
    ASSERT_TRUE(spSet->AddLayerDiff(CLayerDiffTestAccess::Make(objProduct.NamedLayer("base")->GetLayer(), {})));
    // The expectations below show the result: base, with its empty diff, becomes READ, and data,
    // with no diff, becomes WRITE.
    ASSERT_TRUE(m_spLibrarianProduct->UpgradeToChangeLocks(spSet));
    EXPECT_TRUE(spSet->IsLocked());
    EXPECT_EQ(spSet->GetLayerLocks().at(KHash('a'))->GetLockType(), LAYER_LOCK_TYPE_READ);
    EXPECT_EQ(spSet->GetLayerLocks().at(KHash('b'))->GetLockType(), LAYER_LOCK_TYPE_WRITE);
    EXPECT_TRUE(spSet->GetLayerLocks().at(KHash('b'))->IsLocked());
    // The upgrade changes nothing installed; taking the written layer over, as its sync does once
    // its archives are on disk, takes only that layer out of product.xml.
    EXPECT_EQ(ProductXml(), m_strInstalledXml);
    const auto& spWritten = spSet->GetLayerLocks().at(KHash('b'));
    // Only the WRITE layer is taken over. Its named layer leaves product.xml, and base stays.
    ASSERT_TRUE(m_spLibrarianProduct->PrepLayerForWrite(spWritten->GetLayer(), spWritten->GetExternalLayer()));
    const std::string strXml = ProductXml();
    EXPECT_EQ(strXml.find("name=\"data\""), std::string::npos) << strXml;
    EXPECT_NE(strXml.find("name=\"base\""), std::string::npos) << strXml;

    // Only a revokable set is upgraded.
    LogCapture capture;
    WarehouseProduct objBase;
    objBase.Release("1.0").Layer("base", Hash('a'));
    const auto spReadSet = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_READ, objBase.Get());
    ASSERT_TRUE(spReadSet && spReadSet->IsLocked());
    // A READ set is refused with a logged line and keeps its locks.
    EXPECT_FALSE(m_spLibrarianProduct->UpgradeToChangeLocks(spReadSet));
    EXPECT_TRUE(capture.Has("spLayerLockSet->GetLockType() == LAYER_LOCK_TYPE_REVOKABLE is false")) << capture.Dump();
    EXPECT_TRUE(spReadSet->IsLocked());
}

TEST_F(LayerLocks, ATakeOverThatCannotRenameFailsAndARefusedUpgradeBlocksTheSet)
{
    {
        // "data" comes with a new hash, and its installed folder is gone: the upgrade touches no
        // folder, so only taking the layer over fails.
        WarehouseProduct objProduct;
        // Data now carries hash f, and its installed folder is deleted, so the later rename has
        // nothing to move.
        objProduct.Release("1.0").Layer("base", Hash('a')).Layer("data", Hash('f'));
        fs::remove_all(m_pathData);
        const auto spSet = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, objProduct.Get());
        ASSERT_TRUE(spSet && spSet->IsLocked());
        // The upgrade only changes lock kinds, so it succeeds even though the folder is missing.
        ASSERT_TRUE(m_spLibrarianProduct->UpgradeToChangeLocks(spSet));
        EXPECT_EQ(spSet->GetLockResult(), LOCK_RESULT_LOCKED);
        EXPECT_EQ(ProductXml(), m_strInstalledXml);
        const auto& spWritten = spSet->GetLayerLocks().at(KHash('f'));
        LogCapture capture;
        // Taking the layer over needs the rename, so it fails and logs it.
        EXPECT_FALSE(m_spLibrarianProduct->PrepLayerForWrite(spWritten->GetLayer(), spWritten->GetExternalLayer()));
        EXPECT_TRUE(capture.HasSubstring("Failed to rename ")) << capture.Dump();
    }
    WarehouseProduct objProduct;
    objProduct.Release("1.0").Layer("base", Hash('a'));
    const auto spSet = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, objProduct.Get());
    ASSERT_TRUE(spSet && spSet->IsLocked());
    // Base has no diff, so the upgrade asks WRITE for it. This READ blocks that, so the call still
    // returns true, but the set ends NOLOCK, empty, and names READ as its blocker.
    const auto spRead = Lock(LAYER_LOCK_TYPE_READ, "base", 'a');
    ASSERT_TRUE(spRead && spRead->IsLocked());
    EXPECT_TRUE(m_spLibrarianProduct->UpgradeToChangeLocks(spSet));
    EXPECT_EQ(spSet->GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_TRUE(spSet->GetLayerLocks().empty());
    EXPECT_EQ(spSet->GetBlockedByLocks(), CLibrarianLayerLockSet::LockTypeSet {LAYER_LOCK_TYPE_READ});
}

TEST_F(LayerLocks, LayersOfTwoHashesOnOneInstalledLayerUpgradeSafely)
{
    // Both new versions of "base" map by name to the one installed layer.
    WarehouseProduct objProduct;
    // Hashes c and d both match installed base by name, giving two locks on one installed layer.
    objProduct.Release("2.0").Layer("base", Hash('c'));
    objProduct.Release("3.0").Layer("base", Hash('d'));
    const auto spSet = m_spLibrarianProduct->AcquireLayerLockSet(LAYER_LOCK_TYPE_REVOKABLE, objProduct.Get());
    ASSERT_TRUE(spSet && spSet->IsLocked());
    ASSERT_EQ(spSet->GetLayerLocks().size(), 2u);
    // Writing one revokes the other, so the set gives way before anything is taken over.
    EXPECT_TRUE(m_spLibrarianProduct->UpgradeToChangeLocks(spSet));
    EXPECT_EQ(spSet->GetLockResult(), LOCK_RESULT_NOLOCK);
    EXPECT_TRUE(spSet->GetLayerLocks().empty());
    // The set gave way before any take-over, so file and folder are unchanged.
    EXPECT_EQ(ProductXml(), m_strInstalledXml);
    EXPECT_TRUE(fs::is_directory(m_pathBase));
    // Nothing stays locked.
    const auto spWrite = Lock(LAYER_LOCK_TYPE_WRITE, "base", 'a');
    ASSERT_TRUE(spWrite);
    EXPECT_TRUE(spWrite->IsLocked());
}
