#pragma once
// Ties the system to its installation: the toolkit and content folders named in the registry,
// the system content locator built from them, the running program's folder, the paths of the
// content librarian and the game client and their launching, and the CA certificate file.

#include "krcommon/CKRString.h"
#include "quillmoor/services/CContentLocator.h"

#include <cstdint>

class CProxyCredentials;

class CQuillmoorToolkit
{
public:
    // The registry's "Toolkit Directory".
    static bool GetQuillmoorToolkitDir(CKRString& rStrToolkitDirPath);
    // Built on the first call from the registry's "Content Directory" and kept for the process.
    static CContentLocator& GetSystemContentLocator();
    // The folder of the running program's own file (in the plug-in, the host program's).
    static bool GetExecutableDir(CKRString& rStrExecutableDir);

    // Beside the running program, else in the toolkit folder.
    static bool GetContentLibrarianExePath(CKRString& rStrPath);
    static bool GetQuillmoorGameExePath(CKRString& rStrPath);

    // Starts the librarian, without arguments, in a session of its own; nothing waits for it.
    static bool LaunchContentLibrarian();
    // Starts the game client with the port as its one argument; nothing waits for it.
    static bool LaunchQuillmoorGame(std::uint32_t nPort);

    // "ca-cert.pem" in the given content folder (else the system locator's), else beside the
    // running program. Only a regular file counts.
    static bool GetCAFilePath(CKRString& rStrPath, const CKRString& strContentDir = CKRString());

    // Proxy credentials (CQuillmoorToolkit_ProxyCredentials.cpp). Credentials handed in with
    // a user name are the ones the proxy just refused: the user is asked again with them
    // filled in, and the cache is not consulted. Otherwise the cached credentials for (host,
    // realm) are returned, or the user is asked (ICredentialPrompt). An answer is cached.
    // False, with pProxyCredentials unchanged, when no credentials result.
    static bool GetSystemProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                                          CProxyCredentials* pProxyCredentials);
    // True with a copy of the cached credentials for the pair; false when there are none.
    static bool GetCachedProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                                          CProxyCredentials* pProxyCredentials);
    // Inserts or replaces the pair's entry. True.
    static bool CacheProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                                      const CProxyCredentials& objProxyCredentials);

private:
    // The folder GetExecutableDir answers; empty for the real one. Set through the process settings.
    friend class CProcessSettings;
    static void SetExecutableDir(const CKRString& strDir);
};
