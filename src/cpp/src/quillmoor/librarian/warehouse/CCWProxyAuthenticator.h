#pragma once
// The content-warehouse client's answer to a proxy: the credentials handed in through the
// plan, and the news of a challenge, which makes the client wait for them.

#include "quillmoor/librarian/warehouse/CProxyAuthenticator.h"

class CContentWarehouseClient;

class CCWProxyAuthenticator : public CProxyAuthenticator
{
public:
    explicit CCWProxyAuthenticator(CContentWarehouseClient* pCWClient) : m_pCWClient(pCWClient) {}
    bool GetCredentials(CProxyCredentials* pProxyCredentials) override;
    bool OnAuthRequired(const CKRString& rStrProxyServer, const CKRString& rStrRealm) override;

private:
    CContentWarehouseClient* m_pCWClient;
};
