#pragma once
// The pocket server's save: starts a pocket save on the same queue, takes turns with it, and
// tells the peer pocket_saving, then pocket_saved.

#include "quillmoor/pocketserver/CPocketOperSaveAndReport.h"

class CPocketOperSavePocketServer : public CPocketOperSaveAndReport
{
public:
    // nSaveID is the extension's save identifier, -1 when the extension did not ask.
    CPocketOperSavePocketServer(CPocketServer* pPocketServer, std::int32_t nSaveID)
        : CPocketOperSaveAndReport(pPocketServer, nSaveID, "Failed to save pocket.")
    {
    }

protected:
    ~CPocketOperSavePocketServer() override = default;

    bool AfterSaveStarted() override;
    std::shared_ptr<CPocketDispatchMessage> CreateSavedMessage(const CKRString& rStrPlayableHash,
                                                               const CKRString& rStrPlayablePath) override;
};
