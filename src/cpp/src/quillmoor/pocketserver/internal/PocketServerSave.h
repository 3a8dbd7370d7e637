#pragma once
// The first turn that the pocket server's save and suspend share.

#include <cstdint>

class CPocketOperSave;
class CPocketServer;

// Takes the server's queue and running pocket, checks the pocket's identifier, and creates the
// save named after it, queued behind the caller on the same queue. The caller holds the save;
// null (reported) on failure.
CPocketOperSave* StartPocketServerSave(CPocketServer* pPocketServer, std::int32_t nSaveID);
