#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"

// Not yet built: no such plan can be made.

std::shared_ptr<CLibrarianChangePlan_RepairProduct>
CLibrarianChangePlan_RepairProduct::Create(CContentLibrarian*, const CKRString&, int, const CKRString&)
{
    return {};
}

void CLibrarianChangePlan_RepairProduct::Reset()
{
}
