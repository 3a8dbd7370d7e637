#pragma once
// How far a change has come: bytes downloaded, installed into layers and removed from them.
// The counts are added to by worker threads while the plan's thread reads them, so they
// are atomic; a copy takes their current values.

#include <atomic>
#include <cstdint>

class CChangeProgress
{
public:
    CChangeProgress() = default;
    CChangeProgress(const CChangeProgress& rOther);
    CChangeProgress& operator=(const CChangeProgress& rOther);

    std::atomic<std::uint64_t> m_uBytesDownloaded {0};
    std::atomic<std::uint64_t> m_uBytesInstalled {0};
    std::atomic<std::uint64_t> m_uBytesUninstalled {0};
};
