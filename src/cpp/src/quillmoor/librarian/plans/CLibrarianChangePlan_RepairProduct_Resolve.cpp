// The repair plan's warehouse product: every installed playable asked of the warehouse, the
// answers merged into one product once all of them are in.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include <new>

bool CLibrarianChangePlan_RepairProduct::ResolvePlayables()
{
    const std::shared_ptr<CLibrarianProduct> spLibrarianProduct = GetLibrarianProduct();
    if (KR_IS_NULL(spLibrarianProduct))
        return false;
    if (!m_arrPlayableRefs || !m_arrHelpersResolveProductRef)
    {
        if (KR_CALL_FAILED(spLibrarianProduct->GetAllInstalledPlayables(&m_arrPlayableRefs, &m_nPlayableCount)))
            return false;
        // A product without playables has nothing to repair.
        if (!m_arrPlayableRefs || m_nPlayableCount <= 0)
            return !KR_CALL_FAILED(UpdateChangeState(CHANGE_STATE_FINISHED));
        delete[] m_arrHelpersResolveProductRef;
        m_arrHelpersResolveProductRef =
            new (std::nothrow) CChangePlanHelper_ResolveCWProductRef[static_cast<std::size_t>(m_nPlayableCount)];
        if (KR_CREATION_FAILED(m_arrHelpersResolveProductRef))
            return false;
    }

    // Every request is started in the first pass; the client answers them one after another.
    int nResolved = 0;
    for (int nPlayable = 0; nPlayable < m_nPlayableCount; ++nPlayable)
    {
        // A helper that holds its answer would ask again: the plan has no product until all are in.
        // Asking again would also let each answer reset the client's count of failed attempts, so a
        // playable the warehouse does not know would be asked for without end.
        if (!m_arrHelpersResolveProductRef[nPlayable].GetCWProduct() &&
            KR_CALL_FAILED(m_arrHelpersResolveProductRef[nPlayable].Execute(this, m_arrPlayableRefs[nPlayable])))
            return false;
        if (m_arrHelpersResolveProductRef[nPlayable].GetCWProduct())
            ++nResolved;
    }
    if (nResolved == m_nPlayableCount && KR_CALL_FAILED(CreateCWProduct()))
        return false;
    return true;
}

bool CLibrarianChangePlan_RepairProduct::CreateCWProduct()
{
    if (KR_IS_NULL(m_arrHelpersResolveProductRef))
        return false;
    const std::shared_ptr<CProduct> spCWProduct = CProduct::Create();
    if (KR_CREATION_FAILED(spCWProduct))
        return false;
    if (KR_CALL_FAILED(spCWProduct->SetName(m_strProductName)))
        return false;
    for (int nPlayable = 0; nPlayable < m_nPlayableCount; ++nPlayable)
    {
        const std::shared_ptr<CProduct> spPlayableProduct = m_arrHelpersResolveProductRef[nPlayable].GetCWProduct();
        if (KR_IS_NULL(spPlayableProduct))
            return false;
        // The first answer that carries a layer supplies it.
        for (const auto& rEntry : spPlayableProduct->GetLayers())
        {
            const std::shared_ptr<CLayer>& spLayer = rEntry.second;
            if (KR_IS_NULL(spLayer))
                return false;
            if (!spCWProduct->GetLayerByHash(spLayer->GetHash()) && KR_CALL_FAILED(spCWProduct->AddLayer(spLayer)))
                return false;
        }
        for (const std::shared_ptr<CRelease>& spPlayableRelease : spPlayableProduct->GetReleases())
        {
            if (KR_IS_NULL(spPlayableRelease))
                return false;
            std::shared_ptr<CRelease> spCWRelease = spCWProduct->GetRelease(spPlayableRelease->GetVersion());
            if (!spCWRelease)
            {
                spCWRelease = CRelease::Create(spPlayableRelease->GetVersion(), false, spCWProduct);
                if (KR_CREATION_FAILED(spCWRelease))
                    return false;
                if (KR_CALL_FAILED(spCWProduct->AddRelease(spCWRelease)))
                    return false;
            }
            if (KR_CALL_FAILED(spCWRelease->UpdateRelease(spPlayableRelease)))
                return false;
        }
    }
    if (KR_CALL_FAILED(SetCWProduct(spCWProduct)))
        return false;
    return true;
}
