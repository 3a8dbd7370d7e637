#pragma once
// The one way the plans' helpers ask for locks on every layer of a plan's warehouse product.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include <memory>

class CLibrarianChangePlan;
class CLibrarianLayerLockSet;

// Asks the plan's librarian product for a set of this kind on the plan's warehouse product and
// puts the answer into the plan's status (which may reset the plan and its helpers). Returns the
// set granted or refused; null on failure, logged.
std::shared_ptr<CLibrarianLayerLockSet> AcquirePlanLayerLockSet(CLibrarianChangePlan* pChangePlan,
                                                                LayerLockType eLockType);
// Drops rSpHeld, a set no longer locked, and asks for revokable locks anew. False on failure,
// logged; rSpGranted gets the new set only when it was granted.
bool ReacquireRevokablePlanLocks(CLibrarianChangePlan* pChangePlan, std::shared_ptr<CLibrarianLayerLockSet>& rSpHeld,
                                 std::shared_ptr<CLibrarianLayerLockSet>& rSpGranted);
