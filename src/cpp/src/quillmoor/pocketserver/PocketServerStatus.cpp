/*
 * Turns a pocket server status into its name. Only values 1 to 9 have a name. INIT, and any other
 * number cast into the type, falls through the switch to an error line and "UNKNOWN".
 */
#include "quillmoor/pocketserver/PocketServerStatus.h"

#include "quillmoor/QuillmoorLog.h"

const char* ToString(POCKET_SERVER_STATUS eStatus)
{
    switch (eStatus)
    {
    case POCKET_SERVER_STATUS_DOWNLOADING:
        return "DOWNLOADING";
    case POCKET_SERVER_STATUS_DOWNLOADED:
        return "DOWNLOADED";
    case POCKET_SERVER_STATUS_LAUNCHING:
        return "LAUNCHING";
    case POCKET_SERVER_STATUS_READY:
        return "READY";
    case POCKET_SERVER_STATUS_STOPPING:
        return "STOPPING";
    case POCKET_SERVER_STATUS_STOPPED:
        return "STOPPED";
    case POCKET_SERVER_STATUS_SUSPENDING:
        return "SUSPENDING";
    case POCKET_SERVER_STATUS_SUSPENDED:
        return "SUSPENDED";
    case POCKET_SERVER_STATUS_FAILED:
        return "FAILED";
    // Breaking out instead of returning here puts the error line after the switch. That line
    // covers both INIT (0) and values past FAILED, for example 12.
    default:
        break;
    }
    // The status is cast to int so that it matches %d whatever the enum's underlying type is.
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown status: %d", static_cast<int>(eStatus));
    return "UNKNOWN";
}
