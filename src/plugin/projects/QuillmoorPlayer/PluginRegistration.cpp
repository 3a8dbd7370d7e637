/*
 * Builds the registration record once, from a table of three MIME rows. The joined type, extension
 * and description texts are all derived from that one table, so they cannot drift apart.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"

#include "src/plugin/projects/QuillmoorPlayer/PlayerVersion.h"

namespace {

constexpr const char* SZ_MAKER = "Tarvo Keld Software, Inc.";

// Joins one column of the rows with '|', chosen by the member pointer. For example, extensions
// "qpd", "qud" and "version" give "qpd|qud|version". An empty vector gives an empty string.
std::string Join(const std::vector<qpk::CMimeRow>& vecRows, std::string qpk::CMimeRow::*pField)
{
    std::string strJoined;
    for (const qpk::CMimeRow& row : vecRows)
    {
        if (!strJoined.empty())
            strJoined += '|';
        strJoined += row.*pField;
    }
    return strJoined;
}

qpk::CRegistrationRecord MakeRegistration()
{
    qpk::CRegistrationRecord record;
    record.m_vecMimeRows = {
        {SZ_MIME_GAME, "qpd", "Quillmoor Game Player"},
        {SZ_MIME_UPDATE_PLAYABLE, "qud", "Quillmoor Updater"},
        {SZ_MIME_VERSION_CHECK, "version", "Quillmoor Version Check"},
    };
    record.m_strVersion = PLAYER_VERSION_TEXT;
    record.m_strProductName = "Quillmoor Player";
    record.m_strDescription = "Tarvo Keld Software Quillmoor Player Plugin";
    record.m_strVendor = SZ_MAKER;
    record.m_strCompany = SZ_MAKER;
    record.m_strInternalName = "npQuillmoorPlayer";
    // All three joins walk the rows in the same order, so the Nth entry of each text belongs to
    // the same MIME type.
    record.m_strMimeTypes = Join(record.m_vecMimeRows, &qpk::CMimeRow::m_strMimeType);
    record.m_strExtensions = Join(record.m_vecMimeRows, &qpk::CMimeRow::m_strExtension);
    record.m_strOpenNames = Join(record.m_vecMimeRows, &qpk::CMimeRow::m_strDescription);
    return record;
}

} // namespace

const qpk::CRegistrationRecord& GetPluginRegistration()
{
    static const qpk::CRegistrationRecord s_record = MakeRegistration();
    return s_record;
}
