#pragma once
// The pocket server's suspend: SUSPENDING, a pocket save on the same queue taken in turns,
// then pocket_suspended, after whose sending the server exits.

#include "quillmoor/pocketserver/CPocketOperSaveAndReport.h"

class CPocketOperSuspend : public CPocketOperSaveAndReport
{
public:
    explicit CPocketOperSuspend(CPocketServer* pPocketServer)
        : CPocketOperSaveAndReport(pPocketServer, -1, "Failed to save pocket to be suspended.")
    {
    }

protected:
    ~CPocketOperSuspend() override = default;

    bool BeforeSaveStarts() override;
    // Once the peer has it, the server exits.
    std::shared_ptr<CPocketDispatchMessage> CreateSavedMessage(const CKRString& rStrPlayableHash,
                                                               const CKRString& rStrPlayablePath) override;
};
