#pragma once
// The plan that checks an installed product file by file against the warehouse and restores what differs.

#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"

class CLibrarianChangePlan_RepairProduct : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_RepairProduct>
    Create(CContentLibrarian* pLibrarian, const CKRString& rStrCWHost, int nCWPort, const CKRString& rStrProduct);

    void Reset() override;

private:
    using CLibrarianChangePlan::CLibrarianChangePlan;
};
