// The running program's folder, the program paths and the launching of the two programs.

#include "quillmoor/services/CQuillmoorToolkit.h"

#include "krcommon/CInt.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/platform/ProcessLaunch.h"

#include <optional>

namespace {

const char* const LIBRARIAN_FILE_NAME = "quillmoor_content_librarian";
const char* const GAME_CLIENT_FILE_NAME = "quillmoor_game_client";

// Set through SetExecutableDir; while it holds a value, GetExecutableDir answers with it and never
// asks the system.
std::optional<CKRString> g_optExecutableDirOverride;

// What differs between the searches for the two programs.
struct ProgramSearch
{
    const char* szFileName;
    const char* szLookingFor; // followed by the path
    const char* szNotFound;
};

const ProgramSearch LIBRARIAN_SEARCH {
    LIBRARIAN_FILE_NAME, "Looking for content librarian at: ",
    "Failed to find the content librarian executable in either the executable directory or the toolkit directory."};
const ProgramSearch GAME_CLIENT_SEARCH {
    GAME_CLIENT_FILE_NAME, "Looking for Quillmoor Game executable at: ",
    "Failed to find the Quillmoor Game executable in either the executable directory or the toolkit directory."};

// Only existence is checked, not the kind of entry. On a hit, rStrPath receives the path text;
// otherwise it is left untouched.
bool IsProgramAt(const ProgramSearch& search, const CKRString& strFolder, CKRString& rStrPath)
{
    const krpath pathProgram = krpath(strFolder.ToStdString()) / search.szFileName;
    KR_LOG(QUILLMOOR, LVL_INFO, "%s%s", search.szLookingFor, pathProgram.c_str());
    if (!fs_exists(pathProgram))
        return false;
    rStrPath = fs_path_text(pathProgram);
    return true;
}

// The program's folder is tried first, then the registry's toolkit folder, and the first hit wins.
// The not-found line is logged only after both fail, including when either folder could not be
// obtained.
bool FindProgram(const ProgramSearch& search, CKRString& rStrPath)
{
    CKRString strExecutableDir;
    if (!KR_CALL_FAILED(CQuillmoorToolkit::GetExecutableDir(strExecutableDir)) &&
        IsProgramAt(search, strExecutableDir, rStrPath))
        return true;
    CKRString strToolkitDir;
    if (CQuillmoorToolkit::GetQuillmoorToolkitDir(strToolkitDir) && IsProgramAt(search, strToolkitDir, rStrPath))
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "%s", search.szNotFound);
    return false;
}

} // namespace

void CQuillmoorToolkit::SetExecutableDir(const CKRString& strDir)
{
    // An empty folder clears the override, which puts GetExecutableDir back on the real folder; an
    // empty path therefore can never be the override itself.
    if (strDir.empty())
        g_optExecutableDirOverride.reset();
    else
        g_optExecutableDirOverride = strDir;
}

bool CQuillmoorToolkit::GetExecutableDir(CKRString& rStrExecutableDir)
{
    if (g_optExecutableDirOverride)
    {
        rStrExecutableDir = *g_optExecutableDirOverride;
        return true;
    }
    std::error_code ec;
    // /proc/self/exe is the link to the running program's file. A read error, or an empty target,
    // makes the result false. Otherwise the parent is taken, so "/usr/bin/prog" gives "/usr/bin".
    const krpath pathModule = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::size_t nNumChars = ec ? 0 : pathModule.native().size();
    if (KR_IS_FALSE(nNumChars > 0))
        return false;
    rStrExecutableDir = CKRString(pathModule.parent_path().string());
    return true;
}

bool CQuillmoorToolkit::GetContentLibrarianExePath(CKRString& rStrPath)
{
    return FindProgram(LIBRARIAN_SEARCH, rStrPath);
}

bool CQuillmoorToolkit::GetQuillmoorGameExePath(CKRString& rStrPath)
{
    return FindProgram(GAME_CLIENT_SEARCH, rStrPath);
}

bool CQuillmoorToolkit::LaunchContentLibrarian()
{
    CKRString strLibrarianPath;
    if (KR_CALL_FAILED(GetContentLibrarianExePath(strLibrarianPath)))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Launching librarian '%s'", strLibrarianPath.c_str());
    int nErrorCode = 0;
    // The error code from LaunchProgram is only logged, after the path, when the launch fails.
    if (KR_CALL_FAILED(LaunchProgram(strLibrarianPath, {}, true, nErrorCode)))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Librarian path: '%s'", strLibrarianPath.c_str());
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error Code: %d", nErrorCode);
        return false;
    }
    return true;
}

bool CQuillmoorToolkit::LaunchQuillmoorGame(std::uint32_t nPort)
{
    CKRString strGamePath;
    if (!GetQuillmoorGameExePath(strGamePath))
        return false;
    KR_LOG(QUILLMOOR, LVL_INFO, "Launching Quillmoor Game '%s'", strGamePath.c_str());
    // The port is turned into text, so for example 8080 becomes the single argument "8080".
    const int nPortToConnectTo = static_cast<int>(nPort);
    CKRString strPort;
    if (KR_CALL_FAILED(CInt::ToString(nPortToConnectTo, strPort)))
        return false;
    int nErrorCode = 0;
    if (KR_CALL_FAILED(LaunchProgram(strGamePath, {strPort}, false, nErrorCode)))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Quillmoor Game path: '%s'", strGamePath.c_str());
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error Code: %d", nErrorCode);
        return false;
    }
    return true;
}
