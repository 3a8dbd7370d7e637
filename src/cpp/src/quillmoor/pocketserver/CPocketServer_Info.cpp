// The pocket information published to memcached.

#include "quillmoor/pocketserver/CPocketServer.h"

#include "quillmoor/QuillmoorLog.h"

// Comes with the pocket server's gateway; until then an update only logs that it failed.
bool CPocketServer::UpdatePocketInfo()
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "The pocket information is not available in this build.");
    return false;
}

bool CPocketServer::GetPocketInfoAsJSON(CJSONObject&)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "The pocket information is not available in this build.");
    return false;
}
