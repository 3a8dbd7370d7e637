// The calls a pocket hands on to its extension for its client or its server: each needs the
// extension and the half's handle.
#include "quillmoor/pocket/CPocket.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketClientData.h"
#include "quillmoor/pocket/CPocketServerData.h"

// Each client call needs both the extension and the client handle m_qxClient. If either is null,
// the call fails before it reaches the extension.
bool CPocket::StopClient()
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient))
        return false;
    return !KR_CALL_FAILED(m_spExtension->StopClient(m_qxClient));
}

bool CPocket::GetClientData(CPocketClientData& rClientData)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient))
        return false;
    return !KR_CALL_FAILED(m_spExtension->GetClientData(m_qxClient, rClientData));
}

bool CPocket::GetClientAttrValue(const CKRString& rStrAttrName, CKRString& rStrValue, CKRString& rStrDisplay)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient))
        return false;
    return !KR_CALL_FAILED(m_spExtension->GetClientAttrValue(m_qxClient, rStrAttrName, rStrValue, rStrDisplay));
}

// The void* results of the setters and of Join and Leave are passed on as the extension returns
// them. Here nullptr also means the call never reached the extension, and a caller cannot tell the
// two cases apart.
void* CPocket::SetClientResolution(const QXClientResolution& rResolution)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient))
        return nullptr;
    return m_spExtension->SetClientResolution(m_qxClient, rResolution);
}

void* CPocket::SetClientAttrValue(const CKRString& rStrAttrName, const CKRString& rStrAttrValue)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient))
        return nullptr;
    return m_spExtension->SetClientAttrValue(m_qxClient, rStrAttrName, rStrAttrValue);
}

// The extension's bool is returned as it is, not checked through KR_CALL_FAILED.
bool CPocket::HandleInputEvent(std::int32_t nEventWord1, std::int32_t nEventWord2)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient))
        return false;
    return m_spExtension->HandleInputEvent(m_qxClient, nEventWord1, nEventWord2);
}

// Needs only the extension, not a client handle, so it works even while m_qxClient is null.
bool CPocket::DoClientsSupportOnFrameRendered()
{
    if (KR_IS_NULL(m_spExtension))
        return false;
    return m_spExtension->DoClientsSupportOnFrameRendered();
}

// The callback must be non-null; pvUserData may be null and is handed on unchanged.
bool CPocket::SetFrameRenderedCallback(QXFrameRenderedCallback pfCallback, void* pvUserData)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxClient) || KR_HANDED_IN_NULL(pfCallback))
        return false;
    return m_spExtension->SetFrameRenderedCallback(m_qxClient, pfCallback, pvUserData);
}

// Server calls mirror the client ones using m_qxServer, so a pocket running only one half fails
// every call meant for the other half.
bool CPocket::StopServer()
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return false;
    return !KR_CALL_FAILED(m_spExtension->StopServer(m_qxServer));
}

bool CPocket::GetServerData(CPocketServerData& rServerData)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return false;
    return !KR_CALL_FAILED(m_spExtension->GetServerData(m_qxServer, rServerData));
}

bool CPocket::GetServerAttrValue(const CKRString& rStrAttrName, CKRString& rStrValue, CKRString& rStrDisplay)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return false;
    return !KR_CALL_FAILED(m_spExtension->GetServerAttrValue(m_qxServer, rStrAttrName, rStrValue, rStrDisplay));
}

// Reads one attribute of a single user, identified by rStrUserID, on the running server.
bool CPocket::GetUserAttrValue(const CKRString& rStrUserID, const CKRString& rStrAttrName, CKRString& rStrValue,
                               CKRString& rStrDisplay)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return false;
    return !KR_CALL_FAILED(
        m_spExtension->GetUserAttrValue(m_qxServer, rStrUserID, rStrAttrName, rStrValue, rStrDisplay));
}

// Join and Leave act on the server handle only; the user is identified by ID.
void* CPocket::Join(const CKRString& rStrUserName, const CKRString& rStrUserID)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return nullptr;
    return m_spExtension->Join(m_qxServer, rStrUserName, rStrUserID);
}

void* CPocket::Leave(const CKRString& rStrUserID)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return nullptr;
    return m_spExtension->Leave(m_qxServer, rStrUserID);
}

void* CPocket::SetServerAttrValue(const CKRString& rStrAttrName, const CKRString& rStrAttrValue)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return nullptr;
    return m_spExtension->SetServerAttrValue(m_qxServer, rStrAttrName, rStrAttrValue);
}

void* CPocket::SetUserAttrValue(const CKRString& rStrUserID, const CKRString& rStrAttrName,
                                const CKRString& rStrAttrValue)
{
    if (KR_IS_NULL(m_spExtension) || KR_IS_NULL(m_qxServer))
        return nullptr;
    return m_spExtension->SetUserAttrValue(m_qxServer, rStrUserID, rStrAttrName, rStrAttrValue);
}
