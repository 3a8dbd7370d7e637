#pragma once
// Proxy credentials for the whole process: a cache by proxy host and realm, and the prompt
// that asks the user (ICredentialPrompt) when the cache cannot answer.

#include "krcommon/CKRString.h"
#include "quillmoor/protocol/CProxyCredentials.h"

// Credentials handed in with a user name are the ones the proxy just refused: the user is
// asked again with them filled in, and the cache is not consulted. Otherwise the cached
// credentials for (host, realm) are returned, or the user is asked. An answer is cached.
// False, with pProxyCredentials unchanged, when no credentials result.
bool GetSystemProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                               CProxyCredentials* pProxyCredentials);
// True with a copy of the cached credentials for the pair; false when there are none.
bool GetCachedProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                               CProxyCredentials* pProxyCredentials);
// Inserts or replaces the pair's entry. True.
bool CacheProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                           const CProxyCredentials& objProxyCredentials);
