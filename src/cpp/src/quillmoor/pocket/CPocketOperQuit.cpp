/*
 * Perform asks the held pocket to stop everything, and marks the operation finished only when that
 * succeeds.
 */
#include "quillmoor/pocket/CPocketOperQuit.h"

#include "quillmoor/QuillmoorLog.h"

CPocketOperQuit::CPocketOperQuit(CPocket* pPocket) : m_spPocket(pPocket)
{
}

bool CPocketOperQuit::Perform()
{
    if (KR_IS_NULL(m_spPocket) || KR_CALL_FAILED(m_spPocket->StopAll()))
        return false;
    MarkFinished();
    return true;
}
