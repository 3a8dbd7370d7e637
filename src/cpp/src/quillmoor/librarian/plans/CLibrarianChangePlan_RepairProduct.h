#pragma once
// The plan that checks an installed product file by file against the warehouse and restores what differs:
// every installed playable is asked of the warehouse, the answers merged into one product, every file hashed
// against it, and, once authorized, what differs installed again. A repair that finds nothing to do finishes
// without waiting for a go-ahead. Main loop only.

#include "quillmoor/librarian/helpers/CChangePlanHelper_ComputeChangeCost.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_InstallCWProduct.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveCWProductRef.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

class CCWProductRef;

class CLibrarianChangePlan_RepairProduct final : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_RepairProduct>
    Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort, const CKRString& rStrProduct);

    CLibrarianChangePlan_RepairProduct(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                       const CKRString& rStrProduct);
    ~CLibrarianChangePlan_RepairProduct();

    bool Execute() override;
    // Forgets the playables and their answers and starts the cost and the install over; the
    // merged warehouse product, the product name and the authorization stay.
    void Reset() override;

    const CKRString& GetProductName() const { return m_strProductName; }

private:
    // Asks the warehouse about every installed playable; merges the answers once all are in.
    bool ResolvePlayables();
    bool CreateCWProduct();
    void FreePlayables();

    CKRString m_strProductName;
    int m_nPlayableCount = 0;
    // Both arrays hold m_nPlayableCount entries, helper n resolving reference n.
    CCWProductRef* m_arrPlayableRefs = nullptr;
    CChangePlanHelper_ResolveCWProductRef* m_arrHelpersResolveProductRef = nullptr;
    CChangePlanHelper_ComputeChangeCost m_helperComputeChangeCost;
    CChangePlanHelper_InstallCWProduct m_helperInstallCWProduct;
};
