// A file of the protocol level that calls the pocket server, a higher level: its probe must fail
// to link (the test level_probe_refuses_an_upward_call).
#include "quillmoor/pocketserver/CPocketServerLib.h"

bool UpwardCallProbe()
{
    return CPocketServerLib::InitLibrary();
}
