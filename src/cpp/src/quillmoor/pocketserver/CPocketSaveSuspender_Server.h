#pragma once
// The save suspender the pocket server gives its pocket: the extension's save requests become
// pocket-server saves, its suspend requests a request_suspend to the controlling peer. Called
// on the extension's threads; the server clears the back pointer before it goes.

#include "quillmoor/pocket/CPocketSaveSuspender.h"

#include <atomic>
#include <memory>

class CPocketServer;

class CPocketSaveSuspender_Server : public CPocketSaveSuspender
{
public:
    explicit CPocketSaveSuspender_Server(CPocketServer* pPocketServer) : m_pPocketServer(pPocketServer) {}
    // Empty for a null server.
    static std::shared_ptr<CPocketSaveSuspender_Server> Create(CPocketServer* pPocketServer);

    CQuillmoorOperation* SavePocketServer(CPocket* pPocket, PlayableType eSaveType, const CKRString& rStrSaveName,
                                          const CKRString& rStrSaveDesc, std::int32_t nSaveID,
                                          std::int32_t nMaxAutoSaves) override;
    bool SuspendPocketServer(CPocket* pPocket, const QMDateTime* pAutoResumeTime) override;

    void ClearPocketServer() { m_pPocketServer.store(nullptr); }

private:
    // The server, when pPocket is the pocket it runs; reports and false otherwise.
    bool IsRunningPocket(CPocket* pPocket, CPocketServer*& rpPocketServer) const;

    std::atomic<CPocketServer*> m_pPocketServer;
};
