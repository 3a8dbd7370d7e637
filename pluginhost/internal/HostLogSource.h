#pragma once
// The source the host program's own log lines carry.

namespace qph {

inline constexpr const char* SZ_HOST_LOG_SOURCE = "Host";

} // namespace qph
