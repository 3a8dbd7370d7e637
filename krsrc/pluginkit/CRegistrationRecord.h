#pragma once
// What a host reads of a module's registration: the MIME types it serves and its names and
// version.

#include <string>
#include <vector>

namespace qpk {

struct CMimeRow
{
    std::string m_strMimeType;
    std::string m_strExtension; // without a dot
    std::string m_strDescription;
};

struct CRegistrationRecord
{
    std::vector<CMimeRow> m_vecMimeRows; // in the module's order
    std::string m_strVersion;            // the player version, also the module's version
    std::string m_strProductName;
    std::string m_strDescription; // of the module as a whole
    std::string m_strVendor;
    std::string m_strCompany;
    std::string m_strInternalName;
    // The rows' MIME types, extensions and descriptions, each joined with "|".
    std::string m_strMimeTypes;
    std::string m_strExtensions;
    std::string m_strOpenNames;
};

} // namespace qpk
