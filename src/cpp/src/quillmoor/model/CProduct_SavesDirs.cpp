/*
 * Works out where saves and mods live. The saves folder depends on the process-wide
 * ms_eSavesLocation: the user's saves folder, a ".savelayers" folder beside the product file, or
 * the product folder itself. The user's saves and mods folders default to "<user
 * data>/<product>/Saves" or "Mods". A per-product override, kept in one of two process-wide maps
 * keyed by product name, replaces that default. Overrides are set through CProcessSettings, and
 * each map is guarded by its own mutex.
 */
#include "quillmoor/model/CProduct.h"

#include "krcommon/CKRRegistryValue.h"
#include "krcommon/platform/KnownFolders.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

#include <mutex>

const char* const CProduct::SAVE_LAYERS_DIRNAME = ".savelayers";

namespace {

// Per-product replacements of the user's saves or mods folder, by product name.
struct DirectoryOverrides
{
    // Held for every lookup and every change to mapDirectories.
    std::recursive_mutex mutex;
    std::unordered_map<CKRString, CKRString> mapDirectories;
};

DirectoryOverrides& GetSavesOverrides()
{
    // A function-local static is built on first use, so the map exists before any caller needs it,
    // whatever order statics start in.
    static DirectoryOverrides s_overrides;
    return s_overrides;
}

DirectoryOverrides& GetModsOverrides()
{
    static DirectoryOverrides s_overrides;
    return s_overrides;
}

// The user's data folder: the configured one, else "Quillmoor" in the local application data.
bool GetUserDataDirectory(krpath& rPathDirectory)
{
    CKRString strDirectory;
    // When this configured value cannot be read, the local application data folder is used
    // instead.
    CKRRegistryValue objUserDataDir("Quillmoor", "User Data Directory");
    if (objUserDataDir.ReadValue(strDirectory))
    {
        rPathDirectory = krpath(strDirectory.View());
        return true;
    }
    krpath pathLocalAppData;
    if (KR_CALL_FAILED(GetLocalAppDataFolder(pathLocalAppData)))
        return false;
    rPathDirectory = pathLocalAppData / "Quillmoor";
    return true;
}

bool GetUserDirectory(DirectoryOverrides& rOverrides, const char* szSubDirectory, const CKRString& rStrProductName,
                      CKRString& rStrDirectory)
{
    // The lock is held across both the override lookup and the building of the default path.
    std::lock_guard<std::recursive_mutex> lock(rOverrides.mutex);
    const auto itOverride = rOverrides.mapDirectories.find(rStrProductName);
    // An override is returned as stored. The IsUsableProductName check applies only to the default
    // path.
    if (itOverride != rOverrides.mapDirectories.end())
    {
        rStrDirectory = itOverride->second;
        return true;
    }
    if (!IsUsableProductName(rStrProductName))
        return false;
    krpath pathUserData;
    if (!GetUserDataDirectory(pathUserData))
        return false;
    // For example, user data "D:/Data/Quillmoor" and product "Foo" give
    // "D:/Data/Quillmoor/Foo/Saves".
    rStrDirectory = fs_path_text(pathUserData / krpath(rStrProductName.View()) / szSubDirectory);
    return true;
}

void SetOverride(DirectoryOverrides& rOverrides, const CKRString& rStrProductName, const CKRString& rStrDirectory)
{
    std::lock_guard<std::recursive_mutex> lock(rOverrides.mutex);
    // An empty directory removes the override, so an empty path is never stored.
    if (rStrDirectory.empty())
        rOverrides.mapDirectories.erase(rStrProductName);
    else
        rOverrides.mapDirectories[rStrProductName] = rStrDirectory;
}

} // namespace

bool CProduct::AreSavesNotLoaded()
{
    // Values 2, 4 and 5 load saves. A value outside 0 to 5 makes both this and
    // AreSavesInProductDir false.
    return ms_eSavesLocation == 0 || ms_eSavesLocation == 1 || ms_eSavesLocation == 3;
}

bool CProduct::AreSavesInProductDir()
{
    return ms_eSavesLocation == 4 || ms_eSavesLocation == 5;
}

bool CProduct::GetSavesDirectory(const CKRString& rStrProductFile, const CKRString& rStrProductName,
                                 CKRString& rStrDirectory)
{
    const krpath pathProductDir = krpath(rStrProductFile.View()).parent_path();
    switch (ms_eSavesLocation)
    {
    // In the user folder case, the product file path is ignored.
    case SAVES_IN_USER_DIR:
        return GetUserSavesDirectory(rStrProductName, rStrDirectory);
    // For example, "D:/Content/Foo/product.xml" gives "D:/Content/Foo/.savelayers".
    case 4:
    case 5:
        rStrDirectory = fs_path_text(pathProductDir / SAVE_LAYERS_DIRNAME);
        return true;
    case 0:
    case 1:
    case 3:
        rStrDirectory = fs_path_text(pathProductDir);
        return true;
    // Any other value, such as 6 or a negative one, is logged and fails.
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected saves location %d", ms_eSavesLocation);
        return false;
    }
}

bool CProduct::GetSavesDirectory(CKRString& rStrDirectory) const
{
    return GetSavesDirectory(GetFullProductFilename(), m_strName, rStrDirectory);
}

bool CProduct::GetModsDirectory(CKRString& rStrDirectory) const
{
    // The mods folder does not depend on the saves location. It is always the user's mods folder
    // or its override, as in the static GetModsDirectory.
    return GetUserModsDirectory(m_strName, rStrDirectory);
}

bool CProduct::GetUserSavesDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory)
{
    return GetUserDirectory(GetSavesOverrides(), "Saves", rStrProductName, rStrDirectory);
}

bool CProduct::GetUserModsDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory)
{
    return GetUserDirectory(GetModsOverrides(), "Mods", rStrProductName, rStrDirectory);
}

bool CProduct::GetModsDirectory(const CKRString& rStrProductName, CKRString& rStrDirectory)
{
    return GetUserModsDirectory(rStrProductName, rStrDirectory);
}

void CProduct::SetUserSavesDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory)
{
    SetOverride(GetSavesOverrides(), rStrProductName, rStrDirectory);
}

void CProduct::SetUserModsDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory)
{
    SetOverride(GetModsOverrides(), rStrProductName, rStrDirectory);
}
