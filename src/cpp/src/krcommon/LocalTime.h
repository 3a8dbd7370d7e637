#pragma once
// Local wall-clock time in microseconds. It follows clock and daylight-saving changes, as the
// log's time stamps do.

#include "krcommon/CKRString.h"

#include <chrono>

using LocalTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current local time: the system clock shifted by the local zone's offset at this moment.
LocalTimePoint LocalNow();

// Compact ISO form "20140312T101502" with ".%06d" microseconds only when they are not zero.
CKRString FormatCompactIsoTime(LocalTimePoint time);
