/*
 * Performing it clears the queue's run flag and marks this operation finished; with no queue it
 * returns false and stays unfinished.
 */
#include "quillmoor/model/CQuillmoorOperStopQueue.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CQuillmoorOperationQueue.h"

CQuillmoorOperStopQueue::CQuillmoorOperStopQueue(CQuillmoorOperationQueue* pQueue) : m_pQueue(pQueue)
{
}

bool CQuillmoorOperStopQueue::Perform()
{
    if (KR_IS_NULL(m_pQueue))
        return false;
    m_pQueue->m_bShouldRun = false;
    MarkFinished();
    return true;
}
