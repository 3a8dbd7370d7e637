#pragma once
// Holds PLAY locks on every layer of the plan's warehouse product for as long as the plan keeps
// it: a refused set is dropped and asked for again on the next pass. While the locks are held the
// plan is IN_PROGRESS and nothing blocks it; while they are refused the plan's status names the
// kinds of lock that stand in the way. A plain member of the play plan; main loop only.

#include <memory>

class CLibrarianChangePlan;
class CLibrarianLayerLockSet;

class CChangePlanHelper_PlayCWProduct
{
public:
    CChangePlanHelper_PlayCWProduct() = default;
    CChangePlanHelper_PlayCWProduct(const CChangePlanHelper_PlayCWProduct&) = delete;
    CChangePlanHelper_PlayCWProduct& operator=(const CChangePlanHelper_PlayCWProduct&) = delete;

    // One step: takes the locks when none are held; false on failure.
    bool Execute(CLibrarianChangePlan* pChangePlan);
    bool AreLayersLocked() const;
    // Asks for a new set; a refused one is not kept, and the plan's status says what refused it.
    bool AcquireLayerLocks(CLibrarianChangePlan* pChangePlan);
    // Gives the locks back.
    void Reset() { m_spLayerLockSet.reset(); }

private:
    // IN_PROGRESS with no reason, kinds, cost or progress left from a refusal.
    static bool MarkPlayable(CLibrarianChangePlan* pChangePlan);

    std::shared_ptr<CLibrarianLayerLockSet> m_spLayerLockSet;
};
