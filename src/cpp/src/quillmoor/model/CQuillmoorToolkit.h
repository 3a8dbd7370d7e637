#pragma once
// Ties the system to its installation: the toolkit and content folders named in the registry,
// the system content locator built from them, the running program's folder, the paths of the
// content librarian and the game client and their launching, and the CA certificate file.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CContentLocator.h"

#include <cstdint>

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

    // Test seam: the folder GetExecutableDir answers; empty for the real one.
    static void SetExecutableDirForTesting(const CKRString& strDir);
};
