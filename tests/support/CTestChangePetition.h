#pragma once
// A petition for tests: any key, any plan map, and a plan made by the test's maker (a fresh
// CTestChangePlan without one). It can refuse to join, and it counts its deletions into a
// counter the test keeps, so a test sees each petition deleted exactly once.

#include "quillmoor/librarian/CChangePetition.h"

#include <atomic>
#include <functional>
#include <memory>

class CTestChangePetition : public CChangePetition
{
public:
    using PlanMaker = std::function<std::shared_ptr<CLibrarianChangePlan>(CContentLibrarian*)>;

    struct Options
    {
        int nPlanType = 0;
        PlanMaker fnMakePlan;
        bool bRefuseJoin = false;
        std::shared_ptr<std::atomic<int>> spDeletions;

        Options& PlanType(int nType)
        {
            nPlanType = nType;
            return *this;
        }
        Options& MakePlan(PlanMaker fnMaker)
        {
            fnMakePlan = std::move(fnMaker);
            return *this;
        }
        Options& RefuseJoin()
        {
            bRefuseJoin = true;
            return *this;
        }
        Options& CountDeletionsIn(std::shared_ptr<std::atomic<int>> spCounter)
        {
            spDeletions = std::move(spCounter);
            return *this;
        }
    };

    CTestChangePetition(const CCWProductRef& rKey, Options objOptions);
    ~CTestChangePetition() override;

    int GetChangePlanType() const override { return m_objOptions.nPlanType; }
    std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) override;
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    Options m_objOptions;
};
