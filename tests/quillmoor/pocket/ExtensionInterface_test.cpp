// The interface header read by C and by C++ gives one layout: fields in their order, bool one
// byte, 32-bit integers four, pointers native.
#include "quillmoor/pocket/QuillmoorExtension.h"
#include "ExtensionLayoutFields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

// Defined in the C unit built from the same header; the C++ side compares its own layout with
// them.
extern "C" std::size_t QMExtensionLayoutC(const std::size_t** ppOffsets, const std::size_t** ppWidths);
extern "C" std::size_t QMExtensionRecordSizeC(int nIndex);

namespace {

// One field's record, name, byte offset and width as the C++ compiler lays them out.
struct FieldLayout
{
    std::string strRecord;
    std::string strField;
    std::size_t nOffset;
    std::size_t nWidth;
};

// Expands to one list element with a trailing comma; declval lets sizeof read the member's width
// without an object.
#define QM_CPP_FIELD(record, field) \
    FieldLayout{#record, #field, offsetof(record, field), sizeof(std::declval<record>().field)},

// The same field list the C unit expands, so index i names the same field on both sides.
const std::vector<FieldLayout> g_vecFields = {QM_EXTENSION_LAYOUT_FIELDS(QM_CPP_FIELD)};

TEST(ExtensionInterface, CAndCppAgreeOnEveryFieldAndFieldsKeepTheirOrder)
{
    const std::size_t* pOffsets = nullptr;
    const std::size_t* pWidths = nullptr;
    // Both sides list the same number of fields before any entry is compared.
    ASSERT_EQ(QMExtensionLayoutC(&pOffsets, &pWidths), g_vecFields.size());
    for (std::size_t i = 0; i < g_vecFields.size(); ++i)
    {
        const FieldLayout& field = g_vecFields[i];
        SCOPED_TRACE(field.strRecord + "::" + field.strField);
        EXPECT_EQ(pOffsets[i], field.nOffset);
        EXPECT_EQ(pWidths[i], field.nWidth);
        // Within a record each field starts at or past the end of the one before, so a field 4
        // wide at 0 puts the next at 4 or more; a record's first field sits at 0.
        if (i > 0 && g_vecFields[i - 1].strRecord == field.strRecord)
            EXPECT_GE(field.nOffset, g_vecFields[i - 1].nOffset + g_vecFields[i - 1].nWidth);
        else
            EXPECT_EQ(field.nOffset, 0u);
    }
    // The indexes follow the order of the size table in the C unit.
    EXPECT_EQ(QMExtensionRecordSizeC(0), sizeof(QMFuncs));
    EXPECT_EQ(QMExtensionRecordSizeC(1), sizeof(QM2Funcs));
    EXPECT_EQ(QMExtensionRecordSizeC(2), sizeof(QXFuncs));
    EXPECT_EQ(QMExtensionRecordSizeC(3), sizeof(QX2Funcs));
    EXPECT_EQ(QMExtensionRecordSizeC(4), sizeof(QXClientData));
    EXPECT_EQ(QMExtensionRecordSizeC(5), sizeof(QXServerDataV7));
}

TEST(ExtensionInterface, WidthsAreThoseOfTheContract)
{
    static_assert(sizeof(bool) == 1 && sizeof(QMChar) == 2 && sizeof(QM2Char) == 1);
    static_assert(std::is_same_v<QMChar, char16_t>);
    // One-byte flags and their packing.
    static_assert(sizeof(QXAttrDef::m_bIsMutex) == 1);
    // The gap between the two flags is fixed the same way in both record versions.
    static_assert(offsetof(QXAttrDef, m_bIsMutex) - offsetof(QXAttrDef, m_bHasMinValue) == 7);
    static_assert(offsetof(QXAttrDefV4, m_bIsMutex) - offsetof(QXAttrDefV4, m_bHasMinValue) == 7);
    static_assert(sizeof(QXClientResolution) == 16 && offsetof(QXClientResolution, m_bFullscreen) == 8 &&
                  offsetof(QXClientResolution, m_nRefreshRate) == 12);
    static_assert(sizeof(QXSaveLayer::m_bKeep) == 1 && sizeof(QX2User::m_bConnected) == 1);
    // The full-screen slot of the oldest client data is a 32-bit word.
    static_assert(sizeof(QXClientData::m_bFullscreen) == 4);
    // 32-bit integers and the 32-bit render parent word.
    static_assert(sizeof(QXServerData::m_nServerValue) == 4 && sizeof(QXUser::m_nValues) == 4);
    static_assert(sizeof(QMDateTime) == 24 && sizeof(QXHandleRecord) == 2 * sizeof(void*));
    // Host tables: three header words and 28 entries; extension tables: two words and 37 or 30.
    static_assert(sizeof(QMFuncs) == offsetof(QMFuncs, QM_AllocString) + 28 * sizeof(void*));
    static_assert(sizeof(QM2Funcs) == offsetof(QM2Funcs, QM2_AllocString) + 28 * sizeof(void*));
    static_assert(offsetof(QXFuncs, QX_GetOperationStatus) == 8 && sizeof(QXFuncs) == 8 + 37 * sizeof(void*));
    static_assert(offsetof(QX2Funcs, QX2_GetOperationStatus) == 8 && sizeof(QX2Funcs) == 8 + 30 * sizeof(void*));
    // Everything here is checked at compile time; the running test has nothing left to check.
    SUCCEED();
}

} // namespace
