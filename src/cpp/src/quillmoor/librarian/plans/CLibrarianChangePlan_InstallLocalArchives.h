#pragma once
// The plan that installs a product from a local archives folder ("product.xml", "layers.xml" and
// "archives/<chunk hash>"), optionally wiping the product's installed content first. The folder is
// only read. The petition authorizes the plan as it makes it, so it runs through to the end.

#include "quillmoor/librarian/helpers/CChangePlanHelper_ComputeChangeCost.h"
#include "quillmoor/librarian/helpers/CChangePlanHelper_InstallCWProduct.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

class CLibrarianChangePlan_InstallLocalArchives final : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_InstallLocalArchives>
    Create(IChangePlanHost* pLibrarian, const CKRString& rStrArchivesDir, bool bForceWipeContent);

    CLibrarianChangePlan_InstallLocalArchives(IChangePlanHost* pLibrarian, const CKRString& rStrArchivesDir,
                                              bool bForceWipeContent);

    bool Execute() override;
    void Reset() override;

private:
    // The first pass: the archives folder's product becomes the plan's warehouse product.
    bool TakeProductFromArchives();
    // Erases the named product's installed content: its description and lock files, its layer
    // folders and their archives folders. Anything else in the product folder stays.
    bool WipeContent(const CKRString& rStrProductName);

    bool m_bForceWipeContent;
    CChangePlanHelper_ComputeChangeCost m_helperComputeChangeCost;
    CChangePlanHelper_InstallCWProduct m_helperInstallCWProduct;
};
