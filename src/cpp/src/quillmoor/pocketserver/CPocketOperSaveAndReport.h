#pragma once
// The step the pocket server's save and suspend share: the first turn starts a pocket save on
// the same queue, later turns follow it, and its success goes to the peer as the operation's
// own message.

#include "quillmoor/pocket/CPocketOperSave.h"
#include "quillmoor/services/COwnerHandle.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <cstdint>
#include <memory>

class CKRString;
class CPocketDispatchMessage;
class CPocketServer;

class CPocketOperSaveAndReport : public CQuillmoorOperation
{
public:
    bool Perform() override;
    void MarkFinished() override;
    void MarkFailed() override;

protected:
    // nSaveID is the extension's save identifier, -1 when the extension did not ask;
    // szFailedText is logged when the pocket save fails.
    CPocketOperSaveAndReport(CPocketServer* pPocketServer, std::int32_t nSaveID, const char* szFailedText)
        : m_pPocketServer(pPocketServer), m_nSaveID(nSaveID), m_szFailedText(szFailedText)
    {
    }
    ~CPocketOperSaveAndReport() override;

    // Called on the first turn before the save starts, then once it started; false ends the operation.
    virtual bool BeforeSaveStarts() { return true; }
    virtual bool AfterSaveStarted() { return true; }
    // The message telling the peer the save succeeded, with the new playable's hash and folder.
    virtual std::shared_ptr<CPocketDispatchMessage> CreateSavedMessage(const CKRString& rStrPlayableHash,
                                                                       const CKRString& rStrPlayablePath) = 0;

    CPocketServer* m_pPocketServer;

private:
    bool PerformStep();
    // The server's count of saves under way drops once, whichever way this ends.
    void EndOnServer();

    bool m_bBegunOnServer = false;
    std::int32_t m_nSaveID;
    const char* m_szFailedText;
    COwnerHandle<CPocketOperSave> m_spSaveOperation;
};
