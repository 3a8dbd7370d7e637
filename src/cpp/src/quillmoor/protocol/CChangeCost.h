#pragma once
// What a change will move: bytes of chunk archives to fetch, of content to write into layers
// and of files to remove from them.

#include "quillmoor/json/CJSONValue.h"

#include <cstdint>
#include <memory>

class CLayerDiff;

inline constexpr const char SZ_BYTES_TO_DOWNLOAD[] = "bytes_to_download";
inline constexpr const char SZ_BYTES_TO_INSTALL[] = "bytes_to_install";
inline constexpr const char SZ_BYTES_TO_UNINSTALL[] = "bytes_to_uninstall";

class CChangeCost
{
public:
    // The three counts as JSON numbers; false at the first that cannot be set.
    bool ToJSON(CJSONObject& rJSONObject) const;
    // All three required; false at the first failure, the counts read before it kept.
    bool FromJSON(const CJSONObject& rJSONObject);

    // Adds one layer diff: the most each missing chunk's archive download may take and its
    // content size to install, each extra file's size to uninstall; the sums stop at the largest
    // value. False for a null diff or missing chunk.
    bool IncChangeCost(const std::shared_ptr<CLayerDiff>& spLayerDiff);

    bool operator==(const CChangeCost& rOther) const = default;

    std::uint64_t m_uBytesToDownload = 0;
    std::uint64_t m_uBytesToInstall = 0;
    std::uint64_t m_uBytesToUninstall = 0;
};
