/*
 * Implements the test petition. Every behaviour comes from its Options: the plan maker, refusing
 * to join, and the deletion counter it bumps when destroyed.
 */
#include "support/CTestChangePetition.h"

#include "quillmoor/librarian/CContentLibrarian.h"
#include "support/CTestChangePlan.h"

CTestChangePetition::CTestChangePetition(const CCWProductRef& rKey, Options objOptions)
    : CChangePetition(rKey), m_objOptions(std::move(objOptions))
{
}

CTestChangePetition::~CTestChangePetition()
{
    // Without a counter, deletion goes uncounted.
    if (m_objOptions.spDeletions)
        ++*m_objOptions.spDeletions;
}

std::shared_ptr<CLibrarianChangePlan> CTestChangePetition::CreateChangePlan(CContentLibrarian* pLibrarian)
{
    if (m_objOptions.fnMakePlan)
        return m_objOptions.fnMakePlan(pLibrarian);
    // With no maker given, each call makes a new CTestChangePlan.
    return CTestChangePlan::Create(pLibrarian);
}

bool CTestChangePetition::UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    // A null plan is refused even when joining is allowed.
    return spChangePlan != nullptr && !m_objOptions.bRefuseJoin;
}
