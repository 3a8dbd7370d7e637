#pragma once
// The plan that installs a product from a local archives folder, optionally wiping its old content first.

#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"

class CLibrarianChangePlan_InstallLocalArchives : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_InstallLocalArchives>
    Create(CContentLibrarian* pLibrarian, const CKRString& rStrArchivesDir, bool bForceWipeContent);

    void Reset() override;

private:
    using CLibrarianChangePlan::CLibrarianChangePlan;
};
