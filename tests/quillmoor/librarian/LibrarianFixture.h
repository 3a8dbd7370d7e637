#pragma once
// A librarian driven by hand: petitions of the test kind are added through the petition entry,
// and one pass of each thread runs on the test's own thread.

#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "support/CTestChangePetition.h"
#include "support/CTestChangePlan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>

class LibrarianFixture : public testing::Test
{
protected:
    // Adds a test petition for the key; the pointer it was given goes to ppPetition.
    std::int32_t Add(const CCWProductRef& rKey, CTestChangePetition::Options objOptions = {},
                     CChangePetition** ppPetition = nullptr)
    {
        if (!objOptions.spDeletions)
            objOptions.spDeletions = m_spDeletions;
        auto* pPetition = new CTestChangePetition(rKey, std::move(objOptions));
        if (ppPetition != nullptr)
            *ppPetition = pPetition;
        std::int32_t nToken = -1;
        EXPECT_TRUE(m_spLibrarian->AddPetition(&nToken, pPetition));
        return nToken;
    }

    CChangePlanStatus StatusOf(std::int32_t nToken)
    {
        CChangePlanStatus objStatus;
        EXPECT_TRUE(m_spLibrarian->RequestPetitionStatus(nToken, &objStatus));
        return objStatus;
    }

    // One main pass, then one listen pass.
    void Pass()
    {
        EXPECT_TRUE(m_spLibrarian->MainThreadUpdate());
        EXPECT_TRUE(m_spLibrarian->GatewayThreadUpdate());
    }

    // The test plan kept under the key in the map of that kind, or null.
    std::shared_ptr<CTestChangePlan> PlanFor(const CCWProductRef& rKey, int nPlanType = 0)
    {
        const CContentLibrarian::PlanMap& rMap = m_spLibrarian->GetChangePlans(nPlanType);
        const auto it = rMap.find(rKey);
        return it == rMap.end() ? nullptr : std::dynamic_pointer_cast<CTestChangePlan>(it->second);
    }

    std::shared_ptr<CContentLibrarian> m_spLibrarian = CContentLibrarian::Create(CContentLocator());
    std::shared_ptr<std::atomic<int>> m_spDeletions = std::make_shared<std::atomic<int>>(0);
};
