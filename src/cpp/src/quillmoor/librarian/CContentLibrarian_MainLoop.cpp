// The librarian's main-loop side: new petitions join their plans, forgotten ones leave them, the
// plans are stepped, and petitions go back to the listen thread for deletion.

#include "quillmoor/librarian/CContentLibrarian.h"
#include "krcommon/AddressForLog.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/CChangePetition.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

#include <thread>
#include <vector>

bool CContentLibrarian::MainThreadUpdate()
{
    const auto timeStart = std::chrono::steady_clock::now();
    (void)KR_CALL_FAILED(ProcessNewPetitions());
    (void)KR_CALL_FAILED(ProcessForgottenPetitions());
    (void)KR_CALL_FAILED(ExecuteChangePlans());
    const auto tdPassed = std::chrono::steady_clock::now() - timeStart;
    // Rounded up to whole milliseconds, so the pass never ends short of its minimum.
    if (tdPassed < m_objSettings.tdMainPassMin)
        std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(m_objSettings.tdMainPassMin - tdPassed));
    return true;
}

bool CContentLibrarian::ProcessNewPetitions()
{
    CChangePetition* pPetition = nullptr;
    while (m_queueNewPetitions.TryPop(pPetition))
    {
        if (KR_IS_NULL(pPetition))
            continue;
        if (KR_CALL_FAILED(ProcessNewPetition(pPetition)))
            HandBack(pPetition);
    }
    return true;
}

CContentLibrarian::PlanMap::iterator CContentLibrarian::FindChangePlan(CChangePetition* pPetition, PlanMap*& rpMap)
{
    rpMap = &m_arrChangePlans.at(pPetition->GetChangePlanType());
    const auto itChangePlan = rpMap->find(pPetition->GetProductRef());
    if (itChangePlan != rpMap->end() && KR_IS_NULL(itChangePlan->second))
        return rpMap->end();
    return itChangePlan;
}

bool CContentLibrarian::ProcessNewPetition(CChangePetition* pPetition)
{
    if (KR_HANDED_IN_NULL(pPetition))
        return false;
    if (pPetition->GetChangePlanType() < 0 || pPetition->GetChangePlanType() >= CHANGE_PLAN_TYPE_COUNT)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown change plan type %d", pPetition->GetChangePlanType());
        return false;
    }
    PlanMap* pMap = nullptr;
    const auto itChangePlan = FindChangePlan(pPetition, pMap);
    std::shared_ptr<CLibrarianChangePlan> spChangePlan;
    if (itChangePlan != pMap->end())
        spChangePlan = itChangePlan->second;
    if (!spChangePlan || spChangePlan->GetChangeState() == CHANGE_STATE_ERROR)
    {
        std::shared_ptr<CLibrarianChangePlan> spNewChangePlan = pPetition->CreateChangePlan(this);
        if (KR_CREATION_FAILED(spNewChangePlan))
            return false;
        // The plan in ERROR gives its petitions back; their clients see the ERROR status. Dropped
        // here, it stops the work it still has on other threads first (its destructor).
        if (spChangePlan)
            (void)KR_CALL_FAILED(spChangePlan->ForceTimeOut());
        spChangePlan = spNewChangePlan;
        (*pMap)[pPetition->GetProductRef()] = spChangePlan;
    }
    if (KR_CALL_FAILED(pPetition->UpdateChangePlan(spChangePlan)))
        return false;
    if (KR_CALL_FAILED(spChangePlan->AddPetition(pPetition)))
        return false;
    return true;
}

bool CContentLibrarian::ProcessForgottenPetitions()
{
    std::vector<CChangePetition*> vecForgotten;
    CChangePetition* pPetition = nullptr;
    while (m_queueForgottenPetitions.TryPop(pPetition))
        vecForgotten.push_back(pPetition);
    // A petition may have been added and forgotten since the new ones were taken: let it join
    // first, so it leaves its plan here and is never taken from the new queue after its deletion.
    if (!vecForgotten.empty())
        (void)KR_CALL_FAILED(ProcessNewPetitions());
    for (CChangePetition* pForgotten : vecForgotten)
    {
        pPetition = pForgotten;
        if (KR_IS_NULL(pPetition))
            continue;
        (void)KR_CALL_FAILED(ProcessForgottenPetition(pPetition));
    }
    return true;
}

bool CContentLibrarian::ProcessForgottenPetition(CChangePetition* pPetition)
{
    if (KR_HANDED_IN_NULL(pPetition))
        return false;
    if (pPetition->GetChangePlanType() >= 0 && pPetition->GetChangePlanType() < CHANGE_PLAN_TYPE_COUNT)
    {
        PlanMap* pMap = nullptr;
        const auto itChangePlan = FindChangePlan(pPetition, pMap);
        if (itChangePlan != pMap->end())
            itChangePlan->second->RemovePetition(pPetition);
    }
    pPetition->MarkForgottenHandedBack();
    m_queueTimedOutPetitions.Push(pPetition);
    return true;
}

bool CContentLibrarian::ExecuteChangePlans()
{
    for (PlanMap& rMap : m_arrChangePlans)
    {
        std::vector<PlanMap::iterator> vecRemove;
        for (auto it = rMap.begin(); it != rMap.end(); ++it)
        {
            CLibrarianChangePlan* pChangePlan = it->second.get();
            if (pChangePlan == nullptr)
            {
                vecRemove.push_back(it);
                continue;
            }
            if (pChangePlan->GetChangeState() != CHANGE_STATE_ERROR && !pChangePlan->NeedsProxyCredentials() &&
                KR_CALL_FAILED(pChangePlan->Execute()))
                (void)KR_CALL_FAILED(pChangePlan->SetStatus(CHANGE_STATE_ERROR));
            (void)KR_CALL_FAILED(pChangePlan->UpdateProxyAuthStatus());
            (void)KR_CALL_FAILED(pChangePlan->UpdateStatusOfPetitions());
            if (pChangePlan->IsTimedOut())
            {
                KR_LOG(QUILLMOOR, LVL_INFO, "Change plan " KR_ADDRESS_FORMAT " timed out", AddressForLog(pChangePlan));
                vecRemove.push_back(it);
            }
        }
        for (const PlanMap::iterator& it : vecRemove)
        {
            KR_LOG(QUILLMOOR, LVL_INFO, "Removing change plan " KR_ADDRESS_FORMAT, AddressForLog(it->second.get()));
            rMap.erase(it);
        }
    }
    return true;
}

bool CContentLibrarian::OnPetitionTimedOut(IPlanPetition* pPetition)
{
    if (KR_HANDED_IN_NULL(pPetition))
        return false;
    HandBack(static_cast<CChangePetition*>(pPetition));
    return true;
}

void CContentLibrarian::HandBack(CChangePetition* pPetition)
{
    // A forgotten petition goes back by the forgotten road instead, once.
    if (pPetition->ClaimForTimeOut())
        m_queueTimedOutPetitions.Push(pPetition);
}
