/*
 * Builds a petition that installs from a folder of local archives. It is keyed so that different
 * spellings of one folder share a plan, and it authorizes each plan it creates at once.
 */
#include "quillmoor/librarian/CChangePetitionKinds.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallLocalArchives.h"

#include <filesystem>
#include <system_error>

namespace
{
// The product reference of the name with the archives folder after it, links resolved as far as
// the folder exists; a folder that cannot be resolved is taken as written.
CCWProductRef MakeArchivesKey(const CKRString& rStrProduct, const CKRString& rStrArchivesDir)
{
    // The error_code form reports a filesystem failure in ec instead of throwing it out of the
    // constructor's initialiser list.
    std::error_code ec;
    const std::filesystem::path pathResolved =
        std::filesystem::weakly_canonical(std::filesystem::path(rStrArchivesDir.c_str()), ec);
    const CKRString strFolder = ec ? rStrArchivesDir : CKRString(pathResolved.string());
    const CCWProductRef objRef = CCWProductRef::CreateProduct(rStrProduct);
    // The key text is the product name followed directly by the folder, kept with the lengths of
    // the product-only reference.
    return CCWProductRef(objRef.GetType(), rStrProduct + strFolder, objRef.GetProductNameLength(),
                         objRef.GetVersionLength(), objRef.GetPlayableNameLength());
}
} // namespace

CChangePetition_InstallLocalArchives::CChangePetition_InstallLocalArchives(const CKRString& rStrProduct,
                                                                           const CKRString& rStrArchivesDir,
                                                                           bool bForceWipeContent)
    : CChangePetition(MakeArchivesKey(rStrProduct, rStrArchivesDir)), m_strArchivesDir(rStrArchivesDir),
      m_bForceWipeContent(bForceWipeContent)
{
}

std::shared_ptr<CLibrarianChangePlan> CChangePetition_InstallLocalArchives::CreateChangePlan(
    CContentLibrarian* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return {};
    std::shared_ptr<CLibrarianChangePlan> spChangePlan =
        Created(CLibrarianChangePlan_InstallLocalArchives::Create(pLibrarian, m_strArchivesDir, m_bForceWipeContent));
    // This plan needs no authorize petition.
    if (spChangePlan)
        spChangePlan->AuthorizeChangePlan();
    return spChangePlan;
}

bool CChangePetition_InstallLocalArchives::UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    // Joining needs nothing beyond a non-null plan.
    return !KR_HANDED_IN_NULL(spChangePlan);
}
