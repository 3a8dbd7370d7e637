#pragma once
// The HTTP connection's callback for proxy authentication: the credentials to send, and the
// news that a proxy refused a request for want of them.

#include "krcommon/CKRString.h"

class CProxyCredentials;

class CProxyAuthenticator
{
public:
    virtual ~CProxyAuthenticator() = default;
    // True with the user name and password filled in when credentials are to be sent.
    virtual bool GetCredentials(CProxyCredentials* pProxyCredentials) = 0;
    // rStrProxyServer is "scheme://host:port"; the realm comes without its quotes.
    virtual bool OnAuthRequired(const CKRString& rStrProxyServer, const CKRString& rStrRealm) = 0;
};
