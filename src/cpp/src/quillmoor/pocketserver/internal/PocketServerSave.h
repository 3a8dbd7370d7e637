#pragma once
// The first turn that the pocket server's save and suspend share.

#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/services/COwnerHandle.h"

#include <cstdint>

class CPocketServer;

// Takes the server's queue and running pocket, checks the pocket's identifier, and creates the
// save named after it, queued behind the caller on the same queue. The caller holds the save;
// empty (reported) on failure.
COwnerHandle<CPocketOperSave> StartPocketServerSave(CPocketServer* pPocketServer, std::int32_t nSaveID);
