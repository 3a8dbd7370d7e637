/*
 * Builds a local time point by shifting the system clock by the zone's current offset, and prints
 * such points as compact ISO text.
 */
#include "krcommon/LocalTime.h"

#include <ctime>

LocalTimePoint LocalNow()
{
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const std::time_t tNow = std::chrono::system_clock::to_time_t(now);
    std::tm tmLocal {};
    localtime_r(&tNow, &tmLocal);
    // tm_gmtoff is in seconds east of UTC, so UTC+1 adds 3600 s. The result no longer stands for a
    // true system_clock instant.
    return now + std::chrono::seconds(tmLocal.tm_gmtoff);
}

CKRString FormatCompactIsoTime(LocalTimePoint time)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const long long nMicros = (time - seconds).count();
    const std::time_t tSeconds = std::chrono::system_clock::to_time_t(seconds);
    std::tm tmTime {};
    gmtime_r(&tSeconds, &tmTime); // already shifted to local time
    CKRString strText = CKRString::FormatString("%04d%02d%02dT%02d%02d%02d", tmTime.tm_year + 1900, tmTime.tm_mon + 1,
                                                tmTime.tm_mday, tmTime.tm_hour, tmTime.tm_min, tmTime.tm_sec);
    if (nMicros != 0)
        strText += CKRString::FormatString(".%06lld", nMicros);
    return strText;
}
