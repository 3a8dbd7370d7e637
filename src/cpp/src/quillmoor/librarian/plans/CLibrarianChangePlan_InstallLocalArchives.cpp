/*
 * Builds and steps the plan that installs a product from a local archives folder, with no
 * warehouse host. The first Execute pass reads the folder's product file, loads it, optionally
 * wipes the installed content of that product, and makes it the plan's warehouse product. Later
 * passes publish the cost, wait for authorization and hand the install to the install helper, the
 * same as the warehouse plans.
 */
#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallLocalArchives.h"

#include "krcommon/AddressForLog.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CProduct.h"

namespace {

// The product file of the archives folder, or an empty path when the folder is not an absolute
// path to a folder: a relative one would be read from wherever the librarian happens to run.
krpath UsableProductFile(const krpath& pathArchivesDir)
{
    // For example, a relative folder such as "archives", or an absolute path that is not a
    // directory, gives an empty path.
    if (!pathArchivesDir.is_absolute() || !fs_is_directory(pathArchivesDir))
        return krpath();
    return pathArchivesDir / CProduct::PRODUCT_FILENAME;
}

} // namespace

// Returns null only for a null librarian or a failed allocation; the folder is not looked at until
// the first Execute pass.
std::shared_ptr<CLibrarianChangePlan_InstallLocalArchives>
CLibrarianChangePlan_InstallLocalArchives::Create(IChangePlanHost* pLibrarian, const CKRString& rStrArchivesDir,
                                                  bool bForceWipeContent)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return nullptr;
    const std::shared_ptr<CLibrarianChangePlan_InstallLocalArchives> spChangePlan =
        std::make_shared<CLibrarianChangePlan_InstallLocalArchives>(pLibrarian, rStrArchivesDir, bForceWipeContent);
    if (KR_CREATION_FAILED(spChangePlan))
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT, AddressForLog(spChangePlan.get()));
    return spChangePlan;
}

// An empty host and port 0 take the warehouse's place; the folder is handed to the base as the
// content source.
CLibrarianChangePlan_InstallLocalArchives::CLibrarianChangePlan_InstallLocalArchives(IChangePlanHost* pLibrarian,
                                                                                     const CKRString& rStrArchivesDir,
                                                                                     bool bForceWipeContent)
    : CLibrarianChangePlan(pLibrarian, CKRString(), 0, rStrArchivesDir), m_bForceWipeContent(bForceWipeContent)
{
}

// This plan has no resolve step, so only the cost and install progress are cleared.
void CLibrarianChangePlan_InstallLocalArchives::Reset()
{
    m_helperComputeChangeCost.Reset();
    m_helperInstallCWProduct.Reset();
}

bool CLibrarianChangePlan_InstallLocalArchives::Execute()
{
    if (GetChangeState() == CHANGE_STATE_FINISHED)
        return true;
    // The folder is read only while the plan has no product yet.
    if (!GetCWProduct() && !TakeProductFromArchives())
        return false;

    // No shortcut for content already there: every file on disk is hashed, and the install
    // rewrites the product's description file even when nothing else changes.
    if (GetChangeState() != CHANGE_STATE_IN_PROGRESS &&
        KR_CALL_FAILED(m_helperComputeChangeCost.Execute(this, true)))
        return false;
    if (!IsAuthorized())
        return true;
    return m_helperInstallCWProduct.StepAuthorizedPlan(this, m_helperComputeChangeCost);
}

bool CLibrarianChangePlan_InstallLocalArchives::TakeProductFromArchives()
{
    // Built only for the error message, because the usable path is empty whenever the folder is
    // rejected.
    const krpath pathNamed = krpath(GetContentSrcDir().View()) / CProduct::PRODUCT_FILENAME;
    const krpath pathProductFile = UsableProductFile(krpath(GetContentSrcDir().View()));
    if (KR_IS_FALSE(fs_exists(pathProductFile)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Can't find '%s'", fs_path_text(pathNamed).c_str());
        return false;
    }
    const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(fs_path_text(pathProductFile));
    if (KR_CREATION_FAILED(spProduct))
        return false;
    if (KR_CALL_FAILED_NAMED(spProduct->LoadProduct(0), "spProduct->LoadProduct()"))
        return false;
    // The wipe happens only after the product file has loaded, and before the product is set. A
    // folder whose product file fails to load therefore leaves the installed content untouched.
    if (m_bForceWipeContent && KR_CALL_FAILED(WipeContent(spProduct->GetName())))
        return false;
    if (KR_CALL_FAILED(SetCWProduct(spProduct)))
        return false;
    return true;
}
