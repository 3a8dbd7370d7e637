#pragma once
// The pocket server's save: starts a pocket save on the same queue, takes turns with it, and
// tells the peer pocket_saving, then pocket_saved.

#include "quillmoor/services/CQuillmoorOperation.h"

#include <cstdint>

class CPocketOperSave;
class CPocketServer;

class CPocketOperSavePocketServer : public CQuillmoorOperation
{
public:
    // nSaveID is the extension's save identifier, -1 when the extension did not ask.
    CPocketOperSavePocketServer(CPocketServer* pPocketServer, std::int32_t nSaveID)
        : m_pPocketServer(pPocketServer), m_nSaveID(nSaveID)
    {
    }

    bool Perform() override;

protected:
    ~CPocketOperSavePocketServer() override;

private:
    CPocketServer* m_pPocketServer;
    std::int32_t m_nSaveID;
    CPocketOperSave* m_pSaveOperation = nullptr;
};
