/*
 * Finds the per-user folders from XDG variables, falling back to paths under $HOME, and finds the
 * program's folder from the /proc/self/exe link.
 */
#include "krcommon/platform/KnownFolders.h"

#include <cstdlib>

namespace {

// An absolute value of the variable, else $HOME joined with the fallback.
bool FolderFromEnvironment(const char* szVariable, const char* szHomeRelative, krpath& rPath)
{
    const char* szValue = std::getenv(szVariable);
    // A relative or empty value is skipped, and the HOME fallback is used instead.
    if (szValue != nullptr && szValue[0] == '/')
    {
        rPath = szValue;
        return true;
    }
    const char* szHome = std::getenv("HOME");
    // Without an absolute HOME there is no answer, and rPath is left unchanged.
    if (szHome == nullptr || szHome[0] != '/')
        return false;
    rPath = krpath(szHome) / szHomeRelative;
    return true;
}

} // namespace

bool GetRoamingAppDataFolder(krpath& rPath)
{
    return FolderFromEnvironment("XDG_CONFIG_HOME", ".config", rPath);
}

bool GetLocalAppDataFolder(krpath& rPath)
{
    return FolderFromEnvironment("XDG_DATA_HOME", ".local/share", rPath);
}

bool GetDocumentsFolder(krpath& rPath)
{
    return FolderFromEnvironment("XDG_DOCUMENTS_DIR", "Documents", rPath);
}

bool GetProgramFolder(krpath& rPath)
{
    std::error_code ec;
    // read_symlink gives the executable's path; on an error, rPath stays untouched.
    const krpath pathExe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return false;
    rPath = pathExe.parent_path();
    return true;
}
