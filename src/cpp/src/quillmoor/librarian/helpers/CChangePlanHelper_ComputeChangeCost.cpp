/*
 * Works out a plan's change cost over several passes. Each Execute first makes sure the layer
 * locks are held, then learns the chunk lists either from the content source folder's layers file
 * or through the resolve helper. It then runs the diff against the locked set and finally sets
 * READY_TO_START with the summed cost. Progress lives in the two helpers and the folder flag, so
 * an early return resumes at the same point on the next pass.
 */
#include "quillmoor/librarian/helpers/CChangePlanHelper_ComputeChangeCost.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockSet.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/protocol/CChangeCost.h"
#include "quillmoor/protocol/CChangePlanStatus.h"

#include <utility>

namespace
{
const char SZ_LAYERS_FILE[] = "layers.xml";
}

bool CChangePlanHelper_ComputeChangeCost::Execute(CLibrarianChangePlan* pChangePlan, bool bHashFiles)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    if (pChangePlan->GetChangeState() == CHANGE_STATE_FINISHED)
        return true;
    if (!AreLayersLocked() && KR_CALL_FAILED(AcquireLayerLocks(pChangePlan)))
        return false;
    const ChangeState eState = pChangePlan->GetChangeState();
    // Lost locks are still taken again above, but a plan that already has its cost does no more.
    if (eState == CHANGE_STATE_READY_TO_START || eState == CHANGE_STATE_IN_PROGRESS)
        return true;

    // The chunk lists are learnt even while the locks are refused.
    if (!m_bResolvedFromArchiveDir)
    {
        // The folder route finishes in one call and is remembered. The warehouse route starts once
        // and is then updated each pass until it is resolved.
        if (!pChangePlan->GetContentSrcDir().empty())
        {
            if (KR_CALL_FAILED(ResolveLayersFromArchiveDir(pChangePlan)))
                return false;
            m_bResolvedFromArchiveDir = true;
        }
        else if (!m_helpResolveLayers.IsResolved())
        {
            if (!m_helpResolveLayers.IsResolving() && KR_CALL_FAILED(m_helpResolveLayers.StartResolving(pChangePlan)))
                return false;
            if (KR_CALL_FAILED(m_helpResolveLayers.UpdateResolving(pChangePlan)))
                return false;
        }
    }
    // The diff needs both the chunk lists and the locked layers. Until both are there, the pass
    // ends without error.
    if ((!m_helpResolveLayers.IsResolved() && !m_bResolvedFromArchiveDir) || !AreLayersLocked())
        return true;

    if (KR_IS_NULL(m_spLayerLockSet))
        return false;
    if (KR_CALL_FAILED(m_helpDiff.Execute(pChangePlan, m_spLayerLockSet, bHashFiles)))
        return false;
    // The diff may take several passes; the cost is summed only once it ends.
    if (!m_helpDiff.IsFinished())
        return true;

    CChangeCost objChangeCost;
    if (KR_CALL_FAILED(m_spLayerLockSet->ComputeChangeCost(objChangeCost)))
        return false;
    const CChangePlanStatus objStatus(CHANGE_STATE_READY_TO_START, objChangeCost);
    if (KR_CALL_FAILED(pChangePlan->SetStatus(objStatus)))
        return false;
    return true;
}

bool CChangePlanHelper_ComputeChangeCost::ResolveLayersFromArchiveDir(CLibrarianChangePlan* pChangePlan)
{
    if (KR_HANDED_IN_NULL(pChangePlan))
        return false;
    const CKRString& rStrContentSrcDir = pChangePlan->GetContentSrcDir();
    if (KR_IS_FALSE(!rStrContentSrcDir.empty()))
        return false;
    // The layers file must sit directly in the content source folder; a missing file fails the
    // step.
    const krpath pathLayersFile = krpath(rStrContentSrcDir.View()) / SZ_LAYERS_FILE;
    if (KR_IS_FALSE(fs_exists(pathLayersFile)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Can't find '%s'", pathLayersFile.c_str());
        return false;
    }
    const std::shared_ptr<CProduct> spProduct = pChangePlan->GetCWProduct();
    if (KR_IS_NULL(spProduct))
        return false;
    if (KR_CALL_FAILED(spProduct->LoadLayersFile(CKRString(pathLayersFile.string()))))
        return false;
    return true;
}

std::shared_ptr<CLibrarianLayerLockSet> CChangePlanHelper_ComputeChangeCost::ReleaseLayerLocks()
{
    // The move leaves this helper with no lock set.
    return std::move(m_spLayerLockSet);
}

void CChangePlanHelper_ComputeChangeCost::Reset()
{
    // m_bResolvedFromArchiveDir survives, so after a Reset the folder's layers file is not read
    // again.
    m_helpResolveLayers.Reset();
    m_helpDiff.Reset();
    m_spLayerLockSet.reset();
}
