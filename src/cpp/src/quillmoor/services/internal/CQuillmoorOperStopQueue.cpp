/*
 * A stop operation tells its queue's worker loop to end by clearing the queue's run flag.
 */
#include "quillmoor/services/internal/CQuillmoorOperStopQueue.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

CQuillmoorOperStopQueue::CQuillmoorOperStopQueue(CQuillmoorOperationQueue* pQueue) : m_pQueue(pQueue)
{
}

bool CQuillmoorOperStopQueue::Perform()
{
    if (KR_IS_NULL(m_pQueue))
        return false;
    // Only the flag is cleared here; the loop reads it on its next turn.
    m_pQueue->m_bShouldRun = false;
    MarkFinished();
    return true;
}
