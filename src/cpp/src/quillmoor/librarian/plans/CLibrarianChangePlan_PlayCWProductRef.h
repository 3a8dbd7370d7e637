#pragma once
// The plan that lets the content a warehouse reference names be played: it finds that content
// among what is installed (asking the warehouse only when it must), reports content that is not
// fully installed as missing, and holds PLAY locks on its layers while any petition follows the
// plan. It never downloads or installs anything and never finishes; IN_PROGRESS with nothing
// blocking it tells its petitions the content may be played. Main loop only.

#include "quillmoor/librarian/helpers/CChangePlanHelper_PlayCWProduct.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_ResolveCWProductRef.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/protocol/CCWProductRef.h"

class CLibrarianChangePlan_PlayCWProductRef final : public CLibrarianChangePlan
{
public:
    // Empty without a librarian, for a reference without a usable product name, or when the
    // named product cannot be loaded. A product another librarian holds is no failure: the plan
    // starts out blocked.
    static std::shared_ptr<CLibrarianChangePlan_PlayCWProductRef>
    Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort, const CCWProductRef& rProductRef);

    // One step per main-loop pass; false sends the plan to ERROR.
    bool Execute() override;
    // Gives up a pending resolve request and the locks; the warehouse product stays.
    void Reset() override;

    const CCWProductRef& GetProductRef() const { return m_objProductRef; }

private:
    CLibrarianChangePlan_PlayCWProductRef(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort,
                                          const CCWProductRef& rProductRef);

    // The installed content of the reference, else the warehouse's answer; false on failure,
    // true while the warehouse has not answered yet too.
    bool FindCWProduct();
    // Nobody follows the plan any longer: it lets go of everything and waits for a petition.
    void StandBy();

    CCWProductRef m_objProductRef;
    CChangePlanHelper_ResolveCWProductRef m_helperResolveProductRef;
    CChangePlanHelper_PlayCWProduct m_helperPlayCWProduct;
};
