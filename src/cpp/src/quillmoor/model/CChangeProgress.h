#pragma once
// How far a change has come: bytes downloaded, installed into layers and removed from them.
// The counts are added to by worker threads while the plan's thread reads them, so they
// are atomic; a copy takes their current values.

#include <atomic>
#include <cstdint>

class CJSONObject;

inline constexpr const char SZ_BYTES_DOWNLOADED[] = "bytes_downloaded";
inline constexpr const char SZ_BYTES_INSTALLED[] = "bytes_installed";
inline constexpr const char SZ_BYTES_UNINSTALLED[] = "bytes_uninstalled";

class CChangeProgress
{
public:
    CChangeProgress() = default;
    CChangeProgress(const CChangeProgress& rOther);
    CChangeProgress& operator=(const CChangeProgress& rOther);

    // The three counts as JSON numbers (CChangeProgress_JSON.cpp); false at the first failure.
    bool ToJSON(CJSONObject& rJSONObject) const;
    // All three required; false at the first failure, the counts read before it kept.
    bool FromJSON(const CJSONObject& rJSONObject);

    std::atomic<std::uint64_t> m_uBytesDownloaded {0};
    std::atomic<std::uint64_t> m_uBytesInstalled {0};
    std::atomic<std::uint64_t> m_uBytesUninstalled {0};
};
