#pragma once
// The pocket server's status, as the controlling peer sees it in pocket_status and in the
// pocket information.

#include <cstdint>

enum POCKET_SERVER_STATUS : std::int32_t
{
    POCKET_SERVER_STATUS_INIT = 0,
    POCKET_SERVER_STATUS_DOWNLOADING = 1,
    POCKET_SERVER_STATUS_DOWNLOADED = 2,
    POCKET_SERVER_STATUS_LAUNCHING = 3,
    POCKET_SERVER_STATUS_READY = 4,
    POCKET_SERVER_STATUS_STOPPING = 5,
    POCKET_SERVER_STATUS_STOPPED = 6,
    POCKET_SERVER_STATUS_SUSPENDING = 7,
    POCKET_SERVER_STATUS_SUSPENDED = 8,
    POCKET_SERVER_STATUS_FAILED = 9,
};

// The text of values 1 to 9; any other value, INIT included, is "UNKNOWN" and logged.
const char* ToString(POCKET_SERVER_STATUS eStatus);
