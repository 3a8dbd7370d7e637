/*
 * Holds the process-wide settings: ForProgram builds the settings a program starts with, and Apply
 * copies them into static fields of CProduct and CProductXMLParser and into a file-local flag. The
 * other setters forward one value each to the part that keeps it.
 */
#include "quillmoor/documents/CProcessSettings.h"

#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/platform/LockFolder.h"
#include "quillmoor/services/CQuillmoorToolkit.h"

#include <atomic>

namespace {

// Read by every pocket's save, on any thread.
std::atomic<bool> s_bSavesInProductSubDirectoryOnly {false};

} // namespace

CProcessSettings::CDesignSettings CProcessSettings::ForProgram(Program eProgram)
{
    CDesignSettings objSettings;
    // Only the plugin differs from the CDesignSettings defaults, and only in these two flags.
    if (eProgram == PROGRAM_PLUGIN)
    {
        objSettings.m_bSkipSavesOutsideProduct = false;
        objSettings.m_bSavesInProductSubDirectoryOnly = true;
    }
    return objSettings;
}

void CProcessSettings::Apply(const CDesignSettings& objSettings)
{
    // Plain static assignments; only the last flag is atomic, so it alone may be read while Apply
    // runs on another thread.
    CProduct::ms_eSavesLocation = objSettings.m_eSavesLocation;
    CProduct::ms_bEmbeddedMode = objSettings.m_bEmbeddedMode;
    CProductXMLParser::ms_bSkipSavesOutsideProduct = objSettings.m_bSkipSavesOutsideProduct;
    s_bSavesInProductSubDirectoryOnly = objSettings.m_bSavesInProductSubDirectoryOnly;
}

bool CProcessSettings::IsSavesInProductSubDirectoryOnly()
{
    // Reads the atomic flag set by Apply, false until Apply sets it.
    return s_bSavesInProductSubDirectoryOnly;
}

void CProcessSettings::SetRegistryRoots(const CKRRegistryValue::RootFolders& roots)
{
    CKRRegistryValue::SetRootFolders(roots);
}

void CProcessSettings::SetLockFolder(const krpath& pathFolder)
{
    OverrideLockFolder(pathFolder);
}

void CProcessSettings::SetProgramFolder(const CKRString& strFolder)
{
    CQuillmoorToolkit::SetExecutableDir(strFolder);
}

void CProcessSettings::SetUserSavesDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory)
{
    CProduct::SetUserSavesDirectoryOverride(rStrProductName, rStrDirectory);
}

void CProcessSettings::SetUserModsDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory)
{
    CProduct::SetUserModsDirectoryOverride(rStrProductName, rStrDirectory);
}
