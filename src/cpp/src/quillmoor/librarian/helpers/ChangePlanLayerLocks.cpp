#include "quillmoor/librarian/helpers/ChangePlanLayerLocks.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/layers/CLibrarianProduct.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"
#include "quillmoor/model/CProduct.h"

std::shared_ptr<CLibrarianLayerLockSet> AcquirePlanLayerLockSet(CLibrarianChangePlan* pChangePlan,
                                                                LayerLockType eLockType)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return nullptr;
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = pChangePlan->GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return nullptr;
    const std::shared_ptr<CProduct> spCWProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL(spCWProduct))
        return nullptr;
    const std::shared_ptr<CLibrarianLayerLockSet> spLayerLockSet =
        spLibrarianProduct->AcquireLayerLockSet(eLockType, spCWProduct);
    if (KR_CREATION_FAILED(spLayerLockSet))
        return nullptr;
    if (KR_CALL_FAILED(pChangePlan->UpdateStatus(spLayerLockSet)))
        return nullptr;
    return spLayerLockSet;
}
