#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallLocalArchives.h"

// Not yet built: no such plan can be made.

std::shared_ptr<CLibrarianChangePlan_InstallLocalArchives>
CLibrarianChangePlan_InstallLocalArchives::Create(CContentLibrarian*, const CKRString&, bool)
{
    return {};
}

void CLibrarianChangePlan_InstallLocalArchives::Reset()
{
}
