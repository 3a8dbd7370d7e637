#pragma once
// The pocket server's suspend: SUSPENDING, a pocket save on the same queue taken in turns,
// then pocket_suspended, after whose sending the server exits.

#include "quillmoor/services/CQuillmoorOperation.h"

class CPocketOperSave;
class CPocketServer;

class CPocketOperSuspend : public CQuillmoorOperation
{
public:
    explicit CPocketOperSuspend(CPocketServer* pPocketServer) : m_pPocketServer(pPocketServer) {}

    bool Perform() override;

protected:
    ~CPocketOperSuspend() override;

private:
    CPocketServer* m_pPocketServer;
    CPocketOperSave* m_pSaveOperation = nullptr;
};
