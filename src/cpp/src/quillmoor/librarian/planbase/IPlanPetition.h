#pragma once
// A petition as the plan serving it sees it: the plan gives it the plan's status and asks how
// long ago its client last polled. The librarian's petitions are these; the plan never learns
// more of them.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include <chrono>

class IPlanPetition
{
public:
    virtual ~IPlanPetition() = default;

    virtual bool UpdateStatus(const CChangePlanStatus& rStatus) = 0;
    virtual std::chrono::seconds GetTimeSinceLastPoll() const = 0;
};
