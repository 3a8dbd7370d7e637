/*
 * A petition asking for the repair status of a product named by text. The base petition holds a
 * product reference made from that name, while the name itself and the connect data are kept here
 * to build a repair plan and to pass proxy credentials to it.
 */
#include "quillmoor/librarian/CChangePetitionKinds.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"

CChangePetition_StatusOfRepairProduct::CChangePetition_StatusOfRepairProduct(const CKRString& rStrProduct,
                                                                             const CCWConnectData& rCWConnectData)
    : CChangePetition(CCWProductRef::CreateProduct(rStrProduct)), m_strProduct(rStrProduct),
      m_objConnectData(rCWConnectData)
{
}

std::shared_ptr<CLibrarianChangePlan> CChangePetition_StatusOfRepairProduct::CreateChangePlan(
    CContentLibrarian* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return {};
    // The plan is built from the product name exactly as it was given, not from the reference the
    // base petition holds.
    return Created(CLibrarianChangePlan_RepairProduct::Create(pLibrarian, m_objConnectData.GetCWHost(),
                                                              m_objConnectData.GetCWPort(), m_strProduct));
}

bool CChangePetition_StatusOfRepairProduct::UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    if (KR_HANDED_IN_NULL(spChangePlan))
        return false;
    PassProxyCredentials(spChangePlan, m_objConnectData.GetProxyCredentials());
    return true;
}
