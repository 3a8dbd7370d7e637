#pragma once
// Stops a whole pocket on its operation queue's worker, when the extension says its client or
// server wants to stop. The pocket is held until the operation goes.

#include "krcommon/CRefPtr.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/services/CQuillmoorOperation.h"

class CPocketOperQuit : public CQuillmoorOperation
{
public:
    explicit CPocketOperQuit(CPocket* pPocket);

    bool Perform() override;

protected:
    ~CPocketOperQuit() override = default;

private:
    CRefPtr<CPocket> m_spPocket;
};
