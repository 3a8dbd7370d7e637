#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

// Not yet built: no such plan can be made.

std::shared_ptr<CLibrarianChangePlan_AddSavePlayable>
CLibrarianChangePlan_AddSavePlayable::Create(CContentLibrarian*, const CSavePlayableDesc&)
{
    return {};
}

void CLibrarianChangePlan_AddSavePlayable::Reset()
{
}
