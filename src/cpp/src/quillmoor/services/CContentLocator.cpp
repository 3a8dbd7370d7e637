/*
 * Resolves where a product's folder lies. It keeps an ordered list of content folders and a map of
 * per-product override folders. Lookups walk the list from the last added entry backwards.
 * Creation walks it forwards and uses the first folder where a product folder can be made.
 * GetOrCreateProductDirectory consults the overrides before either. SetProductDirectory records an
 * override only when no content folder already resolves to the same folder, and every product-name
 * entry point first checks the name with IsUsableProductName.
 */
#include "quillmoor/services/CContentLocator.h"

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ContentPaths.h"

namespace {

krpath JoinPath(const CKRString& strFolder, const CKRString& strName)
{
    return krpath(strFolder.ToStdString()) / strName.ToStdString();
}

} // namespace

CContentLocator::CContentLocator(const CKRString& strContentDir) : m_vecContentDirs {strContentDir}
{
}

CContentLocator::CContentLocator(const std::vector<CKRString>& vecContentDirs) : m_vecContentDirs(vecContentDirs)
{
}

bool CContentLocator::AddContentDirectory(const CKRString& strContentDir)
{
    const krpath pathContentDir(strContentDir.ToStdString());
    // Only existence is checked, so a plain file is accepted as a content folder as well.
    if (KR_IS_FALSE(fs_exists(pathContentDir)))
        return false;
    m_vecContentDirs.push_back(strContentDir);
    return true;
}

bool CContentLocator::GetProductDirectory(const CKRString& strContentDir, const CKRString& strProductName,
                                          CKRString& rStrProductDir)
{
    if (!IsUsableProductName(strProductName))
        return false;
    const krpath pathProductDir = JoinPath(strContentDir, strProductName);
    // A missing product folder is a quiet false; an entry that exists but is not a folder is
    // warned about.
    if (!fs_exists(pathProductDir))
        return false;
    if (!fs_is_directory(pathProductDir))
    {
        KR_LOG(QUILLMOOR, LVL_WARN, "Expecting %s to be a directory but it is not.", pathProductDir.c_str());
        return false;
    }
    rStrProductDir = fs_path_text(pathProductDir);
    return true;
}

bool CContentLocator::GetExistingProductDirectory(const CKRString& strProductName, CKRString& rStrProductDir) const
{
    if (!IsUsableProductName(strProductName))
        return false;
    // The search runs from newest to oldest. With folders {A, B} and the product present in both,
    // B's folder is returned.
    for (auto it = m_vecContentDirs.rbegin(); it != m_vecContentDirs.rend(); ++it)
        if (GetProductDirectory(*it, strProductName, rStrProductDir))
            return true;
    return false;
}

bool CContentLocator::GetOrCreateProductDirectory(const CKRString& strProductName, CKRString& rStrProductDir) const
{
    if (!IsUsableProductName(strProductName))
        return false;
    // An override wins over every content folder. Its folder is created when missing, and its text
    // is returned exactly as it was given to SetProductDirectory.
    const auto itOverride = m_mapDirOverrides.find(strProductName);
    if (itOverride != m_mapDirOverrides.end())
    {
        const krpath pathOverride(itOverride->second.ToStdString());
        if (fs_exists(pathOverride) && !fs_is_directory(pathOverride))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Specified path '%s' for product '%s' exists but is NOT a directory",
                   itOverride->second.c_str(), strProductName.c_str());
            return false;
        }
        if (!fs_exists(pathOverride) && !fs_create_directories(pathOverride))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create '%s' for product '%s'", itOverride->second.c_str(),
                   strProductName.c_str());
            return false;
        }
        rStrProductDir = itOverride->second;
        return true;
    }

    // With no content folders there is nowhere to search or create, so the call fails.
    if (KR_IS_FALSE(!m_vecContentDirs.empty()))
        return false;
    if (GetExistingProductDirectory(strProductName, rStrProductDir))
        return true;

    for (const CKRString& strContentDir : m_vecContentDirs)
    {
        // Someone else made it since the search above.
        CKRString strExisting;
        if (GetProductDirectory(strContentDir, strProductName, strExisting))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Product directory '%s' already exists.", strExisting.c_str());
            return false;
        }
        const krpath pathProductDir = JoinPath(strContentDir, strProductName);
        // When creation fails in one folder, for example a read-only A, the loop moves on to the
        // next folder; with {A, B} and only B writable, the folder is made in B.
        if (fs_create_directories(pathProductDir))
        {
            rStrProductDir = fs_path_text(pathProductDir);
            return true;
        }
        KR_LOG(QUILLMOOR, LVL_INFO, "Failed to create directory '%s'", pathProductDir.c_str());
    }
    KR_LOG(QUILLMOOR, LVL_ERROR,
           "Unable to  create a content directory for product '%s' in any of the specified paths.",
           strProductName.c_str());
    return false;
}

bool CContentLocator::SetProductDirectory(const CKRString& strProductName, const CKRString& strDir)
{
    if (!IsUsableProductName(strProductName))
        return false;
    const krpath pathDir(strDir.ToStdString());
    // The override folder is checked and created up front, so a recorded override always names a
    // folder that existed at the time it was set.
    if (fs_exists(pathDir) && !fs_is_directory(pathDir))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Specified path '%s' for product '%s' exists but is NOT a directory",
               strDir.c_str(), strProductName.c_str());
        return false;
    }
    if (!fs_exists(pathDir) && !fs_create_directories(pathDir))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to create '%s' for '%s'", strDir.c_str(), strProductName.c_str());
        return false;
    }

    for (auto it = m_vecContentDirs.rbegin(); it != m_vecContentDirs.rend(); ++it)
    {
        const krpath pathProductDir = JoinPath(*it, strProductName);
        // When a content folder's product path is the same entry as strDir, the ordinary lookup
        // already reaches it, so no override is recorded and the call reports success.
        if (fs_equivalent(pathProductDir, pathDir))
            return true;
        // A plain file where a product folder should be ends the search, and the override is
        // recorded.
        if (fs_exists(pathProductDir) && !fs_is_directory(pathProductDir))
        {
            KR_LOG(QUILLMOOR, LVL_WARN, "Expecting '%s' to be a directory but it is a file instead.",
                   pathProductDir.c_str());
            break;
        }
    }

    KR_LOG(QUILLMOOR, LVL_INFO, "Overriding content directory for product '%s' to be '%s'", strProductName.c_str(),
           strDir.c_str());
    m_mapDirOverrides[strProductName] = strDir;
    return true;
}

bool CContentLocator::UnSetProductDirectory(const CKRString& strProductName)
{
    // Erasing a product that has no override does nothing, so the call returns true in every case.
    m_mapDirOverrides.erase(strProductName);
    return true;
}

bool CContentLocator::RemoveOldDirLinks(const CKRString& strProductName) const
{
    if (KR_IS_FALSE(!m_vecContentDirs.empty()))
        return false;
    if (!IsUsableProductName(strProductName))
        return false;
    for (const CKRString& strContentDir : m_vecContentDirs)
    {
        const krpath pathProductDirLink = JoinPath(strContentDir, strProductName + ".dir");
        // Only "<product>.dir" entries that exist are removed. A removal that fails is left to
        // KR_CALL_FAILED and does not change the result.
        if (!fs_exists(pathProductDirLink))
            continue;
        KR_LOG(QUILLMOOR, LVL_INFO, "Removing '%s'", pathProductDirLink.c_str());
        (void)KR_CALL_FAILED(fs_remove(pathProductDirLink));
    }
    return true;
}

bool CContentLocator::GetFileInContentDirectory(const CKRString& strFileName, CKRString& rStrPath) const
{
    if (KR_IS_FALSE(!m_vecContentDirs.empty()))
        return false;
    // Lookup runs newest first and accepts any kind of entry. The name is not checked with
    // IsUsableProductName.
    for (auto it = m_vecContentDirs.rbegin(); it != m_vecContentDirs.rend(); ++it)
    {
        const krpath pathFile = JoinPath(*it, strFileName);
        if (fs_exists(pathFile))
        {
            rStrPath = fs_path_text(pathFile);
            return true;
        }
    }
    return false;
}
