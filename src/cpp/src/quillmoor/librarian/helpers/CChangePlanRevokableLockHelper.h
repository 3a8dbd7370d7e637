#pragma once
// The base of the helpers that hold revokable locks on every layer of their plan's warehouse
// product (the cost and the install): the set they hold and the one way they ask for it again.

#include <memory>

class CLibrarianChangePlan;
class CLibrarianLayerLockSet;

class CChangePlanRevokableLockHelper
{
public:
    CChangePlanRevokableLockHelper(const CChangePlanRevokableLockHelper&) = delete;
    CChangePlanRevokableLockHelper& operator=(const CChangePlanRevokableLockHelper&) = delete;

    // Takes a new revokable set when none is held locked; a refused one is not kept.
    bool AcquireLayerLocks(CLibrarianChangePlan* pChangePlan);
    bool AreLayersLocked() const;
    const std::shared_ptr<CLibrarianLayerLockSet>& GetLayerLockSet() const { return m_spLayerLockSet; }

protected:
    // bResetPlanOnGrant: granted locks first reset the plan, and with it the helper's progress.
    explicit CChangePlanRevokableLockHelper(bool bResetPlanOnGrant) : m_bResetPlanOnGrant(bResetPlanOnGrant) {}
    ~CChangePlanRevokableLockHelper() = default;

    std::shared_ptr<CLibrarianLayerLockSet> m_spLayerLockSet;

private:
    const bool m_bResetPlanOnGrant;
};
