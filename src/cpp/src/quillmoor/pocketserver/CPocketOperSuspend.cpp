#include "quillmoor/pocketserver/CPocketOperSuspend.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketOperSave.h"

CPocketOperSuspend::~CPocketOperSuspend()
{
    if (m_pSaveOperation != nullptr)
        m_pSaveOperation->Release();
}

// Comes with the pocket server's gateway; until then the suspend fails on its first turn.
bool CPocketOperSuspend::Perform()
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Pocket-server suspends are not available in this build.");
    return false;
}
