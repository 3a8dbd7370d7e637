/*
 * Reads the installation's folders from the registry and finds the CA certificate file. The
 * toolkit folder is a plain registry read. The system content locator is built once, on first use,
 * as a function-local static from the registry's content folder, and every later caller shares it.
 * GetCAFilePath searches one locator for the CA file: one built from a given folder, or a copy of
 * the system one. It then falls back to the running program's folder, and a candidate counts only
 * if it is a regular file.
 */
#include "quillmoor/services/CQuillmoorToolkit.h"

#include "krcommon/CKRRegistryValue.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"

namespace {

const char* const TOOLKIT_REGISTRY_KEY = "Quillmoor";
const char* const TOOLKIT_DIR_VALUE = "Toolkit Directory";
const char* const CONTENT_DIR_VALUE = "Content Directory";
const char* const CA_FILE_NAME = "ca-cert.pem";

// Joins with krpath's "/" operator, so the separator handling is krpath's rather than plain text
// concatenation.
CKRString JoinPath(const CKRString& strFolder, const char* szName)
{
    return CKRString((krpath(strFolder.ToStdString()) / szName).string());
}

// The TLS peers are checked against this file, so only a regular file will do.
bool IsUsableCAFile(const CKRString& strPath)
{
    // A missing path is refused silently, while anything else that exists under the name, such as
    // a folder, is logged before being refused.
    if (fs_is_regular_file(krpath(strPath.ToStdString())))
        return true;
    if (fs_exists(krpath(strPath.ToStdString())))
        KR_LOG(QUILLMOOR, LVL_WARN, "CA file '%s' is not a regular file.", strPath.c_str());
    return false;
}

} // namespace

bool CQuillmoorToolkit::GetQuillmoorToolkitDir(CKRString& rStrToolkitDirPath)
{
    CKRRegistryValue objToolkitDirRegValue(TOOLKIT_REGISTRY_KEY, TOOLKIT_DIR_VALUE);
    // There is no fallback: a failed registry read makes the result false.
    if (KR_CALL_FAILED(objToolkitDirRegValue.ReadValue(rStrToolkitDirPath)))
        return false;
    return true;
}

CContentLocator& CQuillmoorToolkit::GetSystemContentLocator()
{
    // The lambda runs only on the first call. Without the registry value, the locator keeps no
    // folders, and that empty locator is kept for the whole process rather than read again.
    static CContentLocator s_locator = [] {
        CContentLocator locator;
        CKRRegistryValue objContentDirRegValue(TOOLKIT_REGISTRY_KEY, CONTENT_DIR_VALUE);
        CKRString strContentDir;
        // A folder that cannot be added is ignored, and the locator simply goes without it.
        if (!KR_CALL_FAILED(objContentDirRegValue.ReadValue(strContentDir)))
            (void)KR_CALL_FAILED(locator.AddContentDirectory(strContentDir));
        return locator;
    }();
    return s_locator;
}

bool CQuillmoorToolkit::GetCAFilePath(CKRString& rStrPath, const CKRString& strContentDir)
{
    CContentLocator locator;
    // A given folder replaces the system locator entirely. With none given, the system locator is
    // copied, so the shared one is never changed here.
    if (!strContentDir.empty())
    {
        // A given folder that cannot be added ends the search at once, without trying the
        // program's folder.
        if (KR_CALL_FAILED(locator.AddContentDirectory(strContentDir)))
            return false;
    }
    else
        locator = GetSystemContentLocator();

    CKRString strFound;
    // A locator with no folders is not searched. A hit must also pass IsUsableCAFile, so a folder
    // named ca-cert.pem falls through to the program's folder.
    if (!locator.GetContentDirectories().empty() && locator.GetFileInContentDirectory(CA_FILE_NAME, strFound) &&
        IsUsableCAFile(strFound))
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Found CA file at: %s", strFound.c_str());
        rStrPath = strFound;
        return true;
    }

    CKRString strExecutableDir;
    // GetExecutableDir may answer with the folder set through CProcessSettings instead of the real
    // one.
    if (GetExecutableDir(strExecutableDir))
    {
        const CKRString strBesideProgram = JoinPath(strExecutableDir, CA_FILE_NAME);
        KR_LOG(QUILLMOOR, LVL_INFO, "Looking for CA file at: %s", strBesideProgram.c_str());
        if (IsUsableCAFile(strBesideProgram))
        {
            rStrPath = strBesideProgram;
            return true;
        }
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to find a CA file in either the content directory or the executable directory.");
    return false;
}
