/*
 * Makes test change plans through the shared-pointer factory; each Execute is counted before the
 * test's step runs.
 */
#include "support/CTestChangePlan.h"

std::shared_ptr<CTestChangePlan> CTestChangePlan::Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost,
                                                         int nCWPort)
{
    return std::make_shared<CTestChangePlan>(pLibrarian, rStrCWHost, nCWPort);
}

bool CTestChangePlan::Execute()
{
    ++m_nExecutions;
    // Without a step, an execution succeeds.
    return m_fnStep ? m_fnStep(*this) : true;
}
