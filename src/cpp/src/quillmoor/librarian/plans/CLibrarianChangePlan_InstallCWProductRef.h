#pragma once
// The plan that installs or updates the content one warehouse product reference names: resolve,
// cost, wait for authorization, install, FINISHED.

#include "quillmoor/librarian/helpers/CChangePlanHelper_ComputeChangeCost.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_InstallCWProduct.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveCWProductRef.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/protocol/CCWProductRef.h"

class CLibrarianChangePlan_InstallCWProductRef : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef>
    Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort, const CCWProductRef& rProductRef);

    CLibrarianChangePlan_InstallCWProductRef(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                             const CCWProductRef& rProductRef);
    // Tests derive their own kinds from this plan and hold them by their own type.
    virtual ~CLibrarianChangePlan_InstallCWProductRef() = default;

    bool Execute() override;
    int GetProductLoadFlags() override;
    void Reset() override;

    // Set by an authorize petition that asks for it; never cleared.
    void SetForceUpdate() { m_bForceUpdate = true; }
    bool GetForceUpdate() const { return m_bForceUpdate; }
    const CCWProductRef& GetProductRef() const { return m_objProductRef; }

private:
    // Every playable the warehouse names is installed: a forced update rewrites product.xml
    // from the warehouse's description first. False on failure; rbFinished tells whether it was.
    bool FinishIfProductInstalled(bool& rbFinished);

    CCWProductRef m_objProductRef;
    bool m_bForceUpdate = false;
    CChangePlanHelper_ResolveCWProductRef m_helperResolveProductRef;
    CChangePlanHelper_ComputeChangeCost m_helperComputeChangeCost;
    CChangePlanHelper_InstallCWProduct m_helperInstallCWProduct;
};
