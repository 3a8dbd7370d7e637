#pragma once
// The plan that locks installed content for play and reports content that is missing.

#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"
#include "quillmoor/protocol/CCWProductRef.h"

class CLibrarianChangePlan_PlayCWProductRef : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_PlayCWProductRef>
    Create(CContentLibrarian* pLibrarian, const CKRString& rStrCWHost, int nCWPort, const CCWProductRef& rProductRef);

    void Reset() override;

private:
    using CLibrarianChangePlan::CLibrarianChangePlan;
};
