#pragma once
// The plan that installs or updates the content one warehouse product reference names: resolve,
// cost, wait for authorization, install, FINISHED.

#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"
#include "quillmoor/protocol/CCWProductRef.h"

class CLibrarianChangePlan_InstallCWProductRef : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_InstallCWProductRef>
    Create(CContentLibrarian* pLibrarian, const CKRString& rStrCWHost, int nCWPort, const CCWProductRef& rProductRef);

    CLibrarianChangePlan_InstallCWProductRef(CContentLibrarian* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                             const CCWProductRef& rProductRef);

    bool Execute() override;
    int GetProductLoadFlags() override;
    void Reset() override;

    // Set by an authorize petition that asks for it; never cleared.
    void SetForceUpdate() { m_bForceUpdate = true; }
    bool GetForceUpdate() const { return m_bForceUpdate; }
    const CCWProductRef& GetProductRef() const { return m_objProductRef; }

private:
    CCWProductRef m_objProductRef;
    bool m_bForceUpdate = false;
};
