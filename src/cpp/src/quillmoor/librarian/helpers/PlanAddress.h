#pragma once
// The 32-bit number the helpers' log lines print a change plan's address as ("0x%08X").

#include <cstdint>

inline unsigned PlanAddress(const void* pChangePlan)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pChangePlan));
}
