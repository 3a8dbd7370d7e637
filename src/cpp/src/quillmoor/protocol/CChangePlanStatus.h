#pragma once
// What a client learns of the change plan that serves its petition: its state, why and by
// which lock kinds it is blocked, which other librarian holds the product, which proxy wants
// credentials, the cost and progress of the change, and a new save's hash and path.
// A plain value: copied whole, guarded by whoever holds it.

#include "krcommon/CKRString.h"
#include "quillmoor/protocol/CChangeCost.h"
#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/services/CProxyCredentials.h"

#include <cstdint>
#include <set>

inline constexpr const char SZ_UPDATE_STATE[] = "update_state";
inline constexpr const char SZ_BLOCKED_REASON[] = "blocked_reason";
inline constexpr const char SZ_BLOCKED_BY_LOCKS[] = "blocked_by_locks";
inline constexpr const char SZ_BLOCKING_LIBRARIAN_PID[] = "blocking_librarian_pid";
inline constexpr const char SZ_PROXY_HOST[] = "proxy_host";
inline constexpr const char SZ_PROXY_REALM[] = "proxy_realm";
inline constexpr const char SZ_NEW_PLAYABLE_HASH[] = "new_playable_hash";
inline constexpr const char SZ_NEW_PLAYABLE_PATH[] = "new_playable_path";

// Values read from a decimal text may be any int, so the types are open.
enum ChangeState : std::int32_t
{
    CHANGE_STATE_UNKNOWN = 0,
    CHANGE_STATE_READY_TO_START = 1,
    CHANGE_STATE_IN_PROGRESS = 2,
    CHANGE_STATE_FINISHED = 3,
    CHANGE_STATE_BLOCKED = 4,
    CHANGE_STATE_ERROR = 5,
    CHANGE_STATE_COUNT = 6, // a text that could not be read
};

enum ChangeBlockedReason : std::int32_t
{
    NOT_BLOCKED = 0,
    BLOCKED_BY_ANOTHER_LIBRARIAN = 1,
    BLOCKED_BY_OLD_QUILLMOOR = 2,
    BLOCKED_BY_LAYER_LOCKS = 3,
    BLOCKED_BY_MISSING_CONTENT = 4,
    BLOCKED_BY_PROXY_AUTH = 5, // no text: travels as "5"
    CHANGE_BLOCKED_COUNT = 6,  // a text that could not be read
};

// Shared with the librarian's layer locks.
enum LayerLockType : std::int32_t
{
    LAYER_LOCK_TYPE_WRITE = 0,
    LAYER_LOCK_TYPE_READ = 1,
    LAYER_LOCK_TYPE_PLAY = 2,
    LAYER_LOCK_TYPE_REVOKABLE = 3,
    LAYER_LOCK_TYPE_COUNT = 4,
};

class CChangePlanStatus
{
public:
    using LockTypeSet = std::set<LayerLockType>;

    CChangePlanStatus() = default;
    explicit CChangePlanStatus(ChangeState eState) : m_eState(eState) {}
    CChangePlanStatus(ChangeState eState, const CChangeCost& objCost) : m_eState(eState), m_objCost(objCost) {}

    ChangeState GetState() const { return m_eState; }
    ChangeBlockedReason GetBlockedReason() const { return m_eBlockedReason; }
    const LockTypeSet& GetBlockedByLocks() const { return m_setBlockedByLocks; }
    std::int32_t GetBlockingLibrarianPID() const { return m_nBlockingLibrarianPID; }
    const CKRString& GetProxyHost() const { return m_strProxyHost; }
    const CKRString& GetProxyRealm() const { return m_strProxyRealm; }
    const CProxyCredentials& GetInvalidProxyCredentials() const { return m_objInvalidProxyCredentials; }
    const CChangeCost& GetCost() const { return m_objCost; }
    CChangeCost& GetCost() { return m_objCost; }
    const CChangeProgress& GetProgress() const { return m_objProgress; }
    CChangeProgress& GetProgress() { return m_objProgress; }
    const CKRString& GetNewPlayableHash() const { return m_strNewPlayableHash; }
    const CKRString& GetNewPlayablePath() const { return m_strNewPlayablePath; }

    void SetState(ChangeState eState);
    // Back to UNKNOWN, not blocked, no lock kinds, zero cost and progress; the PID, the proxy
    // and credential members and the new playable stay.
    void Reset();
    void ResetCostAndProgress();

    // Each marks the plan BLOCKED with its reason. All but SetBlockingLibrarianPID drop the
    // PID; all but MarkBlockedByLayerLocks empty the lock kinds, which that one adds to.
    bool SetBlockingLibrarianPID(std::int32_t nPID);
    bool MarkBlockedByOldQuillmoor();
    bool MarkBlockedByLayerLocks(LayerLockType eLockType) { return MarkBlockedByLayerLocks(&eLockType, &eLockType + 1); }
    template <class TIterator>
    bool MarkBlockedByLayerLocks(TIterator itFirst, TIterator itLast)
    {
        m_eState = CHANGE_STATE_BLOCKED;
        m_eBlockedReason = BLOCKED_BY_LAYER_LOCKS;
        m_setBlockedByLocks.insert(itFirst, itLast);
        m_nBlockingLibrarianPID = -1;
        return true;
    }
    void MarkBlockedByMissingContent();
    // No credentials refused yet.
    bool MarkBlockedByProxyAuth(const CKRString& strProxyHost, const CKRString& strProxyRealm);
    // The proxy refused these.
    bool MarkBlockedByInvalidProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                                              const CProxyCredentials& objCredentials);
    bool SetNewPlayableInfo(const CKRString& strHash, const CKRString& strPath);

    // Every member in its fixed order, the optional ones only when set; a refused password
    // goes out empty. False at the first member that cannot be set.
    bool ToJSON(CJSONObject& rJSONObject) const;
    // Only the state, the reason, the cost and the progress.
    bool StateCostAndProgressToJSON(CJSONObject& rJSONObject) const;
    // False at the first failure; what was read before it stays.
    bool FromJSON(const CJSONObject& rJSONObject);

    // Table text, else the decimal number (empty if even that fails).
    static CKRString ConvertChangeStateToString(ChangeState eState);
    static CKRString ConvertBlockedReasonToString(ChangeBlockedReason eBlockedReason);
    static CKRString ConvertLockTypeToString(LayerLockType eLockType);
    // Exact table text, else a whole decimal integer taken as it stands; the count value for
    // anything else.
    static ChangeState ConvertStringToChangeState(const CKRString& rStrState);
    static ChangeBlockedReason ConvertStringToBlockedReason(const CKRString& rStrBlockedReason);
    static LayerLockType ConvertStringToLockType(const CKRString& rStrLockType);

    // The status in readable lines on "Quillmoor" at level 7.
    void OutputDebugInfo() const;

private:
    void MarkBlocked(ChangeBlockedReason eReason);
    bool MarkBlockedByProxy(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                            const CProxyCredentials& objCredentials);

    ChangeState m_eState = CHANGE_STATE_UNKNOWN;
    ChangeBlockedReason m_eBlockedReason = NOT_BLOCKED;
    LockTypeSet m_setBlockedByLocks;
    std::int32_t m_nBlockingLibrarianPID = -1;
    CKRString m_strProxyHost;
    CKRString m_strProxyRealm;
    CProxyCredentials m_objInvalidProxyCredentials;
    CChangeCost m_objCost;
    CChangeProgress m_objProgress;
    CKRString m_strNewPlayableHash;
    CKRString m_strNewPlayablePath;
};
