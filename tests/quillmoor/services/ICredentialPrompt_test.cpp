/*
 * Tests for the credential prompt buffers and the default prompt. Each field takes up to 511
 * UTF-16 units, and a refused Set leaves the old text in place. The UTF-8 forms convert both ways
 * and refuse text that does not convert or does not fit. The destructor leaves the object's
 * storage all zero, and the default prompt answers cancelled without touching the fields it was
 * handed.
 */
#include "quillmoor/services/ICredentialPrompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

using Fields = CCredentialPromptBuffers;

TEST(CCredentialPromptBuffers, FieldsHoldUpTo511Units)
{
    struct Case
    {
        std::size_t nUnits;
        bool bFits;
    };
    // The cases sit on both sides of the limit. 511 units fit and 512 do not, so a refused Set
    // must leave "before" in the field.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{511, true}, Case{512, false}, Case{4000, false}})
    {
        Fields fields;
        ASSERT_TRUE(fields.Set(Fields::FIELD_PASSWORD, u"before"));
        const std::u16string strText(c.nUnits, u'p');
        EXPECT_EQ(fields.Set(Fields::FIELD_PASSWORD, strText), c.bFits) << c.nUnits;
        EXPECT_EQ(fields.Get(Fields::FIELD_PASSWORD), c.bFits ? std::u16string_view(strText) : u"before") << c.nUnits;
        // Setting one field never writes the other, which starts empty.
        EXPECT_EQ(fields.Get(Fields::FIELD_USERNAME), u"");
    }
}

TEST(CCredentialPromptBuffers, UTF8FormsConvertAndRefuseBadText)
{
    struct Case
    {
        std::string strUTF8;
        bool bFits;
    };
    const std::string strSmile = "\xF0\x9F\x98\x80"; // two UTF-16 units
    // Each repeated character adds two units. That puts 255 of them one character below the limit
    // and 256 one character past it.
    std::string str255Smiles, str256Smiles;
    for (int i = 0; i < 255; ++i)
        str255Smiles += strSmile;
    str256Smiles = str255Smiles + strSmile;
    const Case aCases[] = {
        {"K\xC3\xA4the", true},
        {str255Smiles, true},   // 510 units
        {str256Smiles, false},  // 512 units
        {"ab\xFF", false},      // not UTF-8
        {"\xEF\xBF\xBF", false}, // U+FFFF is refused throughout the system
    };
    for (const Case& c : aCases)
    {
        Fields fields;
        // Every case starts from fresh fields, so a refused SetUTF8 leaves the field empty rather
        // than holding partial text.
        EXPECT_EQ(fields.SetUTF8(Fields::FIELD_USERNAME, CKRString(std::string_view(c.strUTF8))), c.bFits);
        CKRString strBack;
        // GetUTF8 still succeeds on an empty field, which is why a refused case reads back as "".
        ASSERT_TRUE(fields.GetUTF8(Fields::FIELD_USERNAME, strBack));
        EXPECT_EQ(strBack.ToStdString(), c.bFits ? c.strUTF8 : "");
    }

    // A lone surrogate from a prompt is not text.
    Fields fields;
    const char16_t aLone[] = {u'a', 0xD800, u'b', 0};
    // Set takes raw UTF-16 units without checking them, so the bad text is stored. Only the
    // conversion on the way out refuses it.
    ASSERT_TRUE(fields.Set(Fields::FIELD_PASSWORD, aLone));
    CKRString strOut = "unchanged";
    // A refused GetUTF8 must not write into its output, so the old "unchanged" text survives.
    EXPECT_FALSE(fields.GetUTF8(Fields::FIELD_PASSWORD, strOut));
    EXPECT_EQ(strOut, "unchanged");
}

TEST(CCredentialPromptBuffers, FieldsAreZeroedWhenDropped)
{
    // Placement new into raw bytes lets the test read the object's storage after the destructor
    // has run.
    alignas(Fields) unsigned char aStorage[sizeof(Fields)];
    Fields* pFields = new (aStorage) Fields;
    ASSERT_TRUE(pFields->SetUTF8(Fields::FIELD_USERNAME, "alice"));
    ASSERT_TRUE(pFields->SetUTF8(Fields::FIELD_PASSWORD, "hunter2-secret"));
    pFields->~Fields();
    // Every byte must be zero, not just the text, so the destructor has to wipe the whole object.
    EXPECT_TRUE(std::all_of(std::begin(aStorage), std::end(aStorage), [](unsigned char b) { return b == 0; }));
}

TEST(ICredentialPrompt, DefaultPromptAnswersCancelled)
{
    // Passing null puts back the default prompt, in case an earlier test left a scripted one
    // installed.
    SetCredentialPrompt(nullptr);
    Fields fields;
    ASSERT_TRUE(fields.Set(Fields::FIELD_USERNAME, u"offered"));
    EXPECT_EQ(GetCredentialPrompt()->Prompt("Proxy server p requires a username and password.", fields),
              CREDENTIAL_PROMPT_CANCELLED);
    // A cancelled prompt leaves the offered username as it was.
    EXPECT_EQ(fields.Get(Fields::FIELD_USERNAME), u"offered");
}
