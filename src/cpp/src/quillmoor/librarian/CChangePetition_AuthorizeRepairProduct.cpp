/*
 * Joins a repair plan the way the status petition does, then authorizes it.
 */
#include "quillmoor/librarian/CChangePetitionKinds.h"

#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

CChangePetition_AuthorizeRepairProduct::CChangePetition_AuthorizeRepairProduct(const CKRString& rStrProduct,
                                                                               const CCWConnectData& rCWConnectData)
    : CChangePetition_StatusOfRepairProduct(rStrProduct, rCWConnectData)
{
}

bool CChangePetition_AuthorizeRepairProduct::UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    // Authorizing is skipped when the status join fails. The result of AuthorizeChangePlan becomes
    // the result of the join.
    if (!CChangePetition_StatusOfRepairProduct::UpdateChangePlan(spChangePlan))
        return false;
    return spChangePlan->AuthorizeChangePlan();
}
