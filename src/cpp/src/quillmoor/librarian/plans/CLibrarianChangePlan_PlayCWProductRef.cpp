#include "quillmoor/librarian/plans/CLibrarianChangePlan_PlayCWProductRef.h"

// Not yet built: no such plan can be made.

std::shared_ptr<CLibrarianChangePlan_PlayCWProductRef>
CLibrarianChangePlan_PlayCWProductRef::Create(CContentLibrarian*, const CKRString&, int, const CCWProductRef&)
{
    return {};
}

void CLibrarianChangePlan_PlayCWProductRef::Reset()
{
}
