#pragma once
// Where a product's folder lies: an ordered list of content folders (each holding one folder
// per product, named exactly as the product) and per-product overrides. Products are found in
// the content folder added last first; new product folders are made in the first added that
// allows it. A value type: copies are independent.

#include "krcommon/CKRString.h"

#include <unordered_map>
#include <vector>

class CContentLocator
{
public:
    CContentLocator() = default;
    // Taken as given, without the existence check of AddContentDirectory.
    explicit CContentLocator(const CKRString& strContentDir);
    explicit CContentLocator(const std::vector<CKRString>& vecContentDirs);

    // Appends a content folder; it must exist (any kind of entry).
    bool AddContentDirectory(const CKRString& strContentDir);

    // The product's folder below one content folder, when it exists as a folder.
    static bool GetProductDirectory(const CKRString& strContentDir, const CKRString& strProductName,
                                    CKRString& rStrProductDir);
    // The product's folder in the newest content folder that has one; creates nothing and
    // ignores overrides.
    bool GetExistingProductDirectory(const CKRString& strProductName, CKRString& rStrProductDir) const;
    // The override, else the existing folder, else a new folder in the first content folder
    // where one can be made.
    bool GetOrCreateProductDirectory(const CKRString& strProductName, CKRString& rStrProductDir) const;
    // Makes the product live in strDir (created when missing), unless the content folders
    // give that folder anyway.
    bool SetProductDirectory(const CKRString& strProductName, const CKRString& strDir);
    bool UnSetProductDirectory(const CKRString& strProductName);
    // Removes "<product>.dir" link files left in the content folders.
    bool RemoveOldDirLinks(const CKRString& strProductName) const;
    // The named entry in the newest content folder that has it.
    bool GetFileInContentDirectory(const CKRString& strFileName, CKRString& rStrPath) const;

    const std::vector<CKRString>& GetContentDirectories() const { return m_vecContentDirs; }

private:
    std::unordered_map<CKRString, CKRString> m_mapDirOverrides;
    std::vector<CKRString> m_vecContentDirs;
};
