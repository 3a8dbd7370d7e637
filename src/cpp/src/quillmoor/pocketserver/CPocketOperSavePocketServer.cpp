#include "quillmoor/pocketserver/CPocketOperSavePocketServer.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketOperSave.h"

CPocketOperSavePocketServer::~CPocketOperSavePocketServer()
{
    if (m_pSaveOperation != nullptr)
        m_pSaveOperation->Release();
}

// Comes with the pocket server's gateway; until then the save fails on its first turn.
bool CPocketOperSavePocketServer::Perform()
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket-server saves are not available in this build.");
    return false;
}
