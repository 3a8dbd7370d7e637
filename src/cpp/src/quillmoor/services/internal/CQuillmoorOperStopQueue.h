#pragma once
// The operation a queue puts behind all others when it is destroyed: it ends the worker's loop.

#include "quillmoor/services/CQuillmoorOperation.h"

class CQuillmoorOperationQueue;

class CQuillmoorOperStopQueue : public CQuillmoorOperation
{
public:
    explicit CQuillmoorOperStopQueue(CQuillmoorOperationQueue* pQueue);

    bool Perform() override;

private:
    CQuillmoorOperationQueue* m_pQueue; // not owned
};
