/*
 * Checks the registration record: the three mime rows in fixed order, each with its extension and
 * description, and the version-resource texts. The pipe-joined type, extension and name strings
 * must list the rows in that same order. A row added or moved therefore changes both the rows and
 * these strings.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginRegistrationTest, TheRecordHoldsTheThreeRowsInOrderAndTheVersionResourceTexts)
{
    const qpk::CRegistrationRecord& record = GetPluginRegistration();
    ASSERT_EQ(record.m_vecMimeRows.size(), 3u);
    const char* rows[3][3] = {
        {"application/x-quillmoor-game", "qpd", "Quillmoor Game Player"},
        {"application/x-quillmoor-update-playable", "qud", "Quillmoor Updater"},
        {"application/x-quillmoor-version-check", "version", "Quillmoor Version Check"},
    };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(record.m_vecMimeRows[i].m_strMimeType, rows[i][0]);
        EXPECT_EQ(record.m_vecMimeRows[i].m_strExtension, rows[i][1]);
        EXPECT_EQ(record.m_vecMimeRows[i].m_strDescription, rows[i][2]);
    }
    EXPECT_EQ(record.m_strVersion, "2.8.25.16");
    EXPECT_EQ(record.m_strProductName, "Quillmoor Player");
    EXPECT_EQ(record.m_strDescription, "Tarvo Keld Software Quillmoor Player Plugin");
    EXPECT_EQ(record.m_strVendor, "Tarvo Keld Software, Inc.");
    EXPECT_EQ(record.m_strCompany, "Tarvo Keld Software, Inc.");
    EXPECT_EQ(record.m_strInternalName, "npQuillmoorPlayer");
    // Each joined string lists one field of every row in row order, separated by '|' with no
    // trailing separator.
    EXPECT_EQ(record.m_strMimeTypes,
              "application/x-quillmoor-game|application/x-quillmoor-update-playable|application/x-quillmoor-version-check");
    EXPECT_EQ(record.m_strExtensions, "qpd|qud|version");
    EXPECT_EQ(record.m_strOpenNames, "Quillmoor Game Player|Quillmoor Updater|Quillmoor Version Check");
}

} // namespace
