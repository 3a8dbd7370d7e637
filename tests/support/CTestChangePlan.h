#pragma once
// A change plan for tests: each Execute runs the step the test gave it (true without one), and
// it counts its executions and resets. Made like the real plans, into a shared pointer of its
// own type.

#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

#include <functional>
#include <memory>

class CTestChangePlan final : public CLibrarianChangePlan
{
public:
    using Step = std::function<bool(CTestChangePlan&)>;

    static std::shared_ptr<CTestChangePlan> Create(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost = "",
                                                   int nCWPort = 0);

    CTestChangePlan(IChangePlanHost* pLibrarian, const CKRString& rStrCWHost, int nCWPort)
        : CLibrarianChangePlan(pLibrarian, rStrCWHost, nCWPort, CKRString())
    {
    }

    bool Execute() override;
    void Reset() override { ++m_nResets; }

    void SetStep(Step fnStep) { m_fnStep = std::move(fnStep); }
    int GetExecutions() const { return m_nExecutions; }
    int GetResets() const { return m_nResets; }

private:
    Step m_fnStep;
    int m_nExecutions = 0;
    int m_nResets = 0;
};
