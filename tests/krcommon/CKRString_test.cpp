/*
 * Checks how CKRString converts between UTF-8, UTF-16 and ASCII, how it reports bad or missing
 * input, and the helpers SplitString, FormatByteSize and FormatString. Each test builds strings
 * from literal bytes and compares the result through ToStdString, GetWide or CKRString equality.
 * LogCapture records the log lines a call emits, and StreamCapture takes the raw standard output
 * of the paths that print instead of logging. In the cases shown, text converts only up to the
 * first invalid sequence or NUL, and the rest is dropped.
 */
#include "krcommon/CKRString.h"

#include "support/LogCapture.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(CKRString, FromUTF8KeepsTheValidPrefixAndLogs)
{
    // Pairs raw input bytes with the prefix FromUTF8 should keep and with whether the
    // invalid-encoding line should appear; a NUL ends the text without counting as invalid.
    struct Case
    {
        std::string strBytes;
        std::string strExpected;
        bool bLogsInvalid;
    };
    const Case aCases[] = {
        {"abc", "abc", false},
        {"\x61\x62\xFF\x63", "ab", true},
        {"\xEF\xBF\xBF", "", true},              // U+FFFF
        {"x\xEF\xBF\xBEy", "x", true},           // U+FFFE
        {"\xED\xA0\x80", "", true},              // a surrogate encoded in UTF-8
        {"\xC0\xAF", "", true},                  // overlong
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
        {std::string("ab\0cd", 5), "ab", false}, // ends at the first NUL
        {"\xE2\x82", "", true},                  // cut sequence
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        // The size is passed explicitly so the embedded-NUL case hands all five bytes to FromUTF8
        // instead of stopping at the literal's NUL.
        const CKRString str = CKRString::FromUTF8(c.strBytes.data(), c.strBytes.size());
        EXPECT_EQ(str.ToStdString(), c.strExpected) << c.strBytes;
        EXPECT_EQ(capture.Has("Invalid UTF-8 encoding detected."), c.bLogsInvalid) << c.strBytes;
    }
}

TEST(CKRString, FromUTF8RefusesNullAndEmpty)
{
    LogCapture capture;
    // Both refusals return an empty string and log one line each, so the capture holds exactly two
    // lines, in call order.
    EXPECT_TRUE(CKRString::FromUTF8(nullptr, 3).empty());
    EXPECT_TRUE(CKRString::FromUTF8("abc", 0).empty());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].strText, "CKRString::FromUTF8 - Handed in NULL UTF8 string");
    EXPECT_EQ(lines[1].strText, "CKRString::FromUTF8 - Tried to convert an empty string.");
    // The metadata shows the logger records channel, level and function, and keeps only the base
    // name of the source file.
    EXPECT_EQ(lines[1].strChannel, "KR Common");
    EXPECT_EQ(lines[1].nLevel, 1);
    EXPECT_EQ(lines[1].strFunction, "CKRString::FromUTF8");
    EXPECT_EQ(lines[1].strFile, "CKRString.cpp");
}

TEST(CKRString, WideRoundTripIncludingSurrogatePairs)
{
    const CKRString str("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    const std::u16string strWide = str.GetWide();
    EXPECT_EQ(strWide, u"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(CKRString::FromWide(strWide), str);
    EXPECT_EQ(CKRString::FromUCS2(strWide.c_str()), str);
    // A count of 2 takes only the first two UTF-16 units, which correspond to the first three
    // UTF-8 bytes of the source.
    EXPECT_EQ(CKRString::FromUCS2(strWide.data(), 2), CKRString("a\xC3\xA9"));
}

TEST(CKRString, WideConversionsStopAtBadText)
{
    // An unpaired surrogate or U+FFFF ends the UTF-16 text that converts.
    const char16_t aBad1[] = {u'a', 0xD800, u'b', 0};
    const char16_t aBad2[] = {u'a', 0xFFFF, 0};
    EXPECT_EQ(CKRString::FromUCS2(aBad1), CKRString("a"));
    EXPECT_EQ(CKRString::FromUCS2(aBad2), CKRString("a"));

    const CKRString strInvalid("ok\xFFrest");
    {
        // GetWide reports failure by printing to standard output instead of logging, so this part
        // uses StreamCapture while ToUCS2 below uses LogCapture.
        StreamCapture out(STDOUT_FILENO);
        EXPECT_EQ(strInvalid.GetWide(), u"ok");
        // The printed message has no trailing line feed.
        EXPECT_EQ(out.Finish(), "Couldn't convert string.");
    }
    LogCapture capture;
    CKRString::ToUCS2 converter(strInvalid);
    EXPECT_EQ(std::u16string(converter.Get()), u"ok");
    EXPECT_TRUE(capture.Has("Couldn't convert entire string"));
    EXPECT_EQ(capture.Lines().at(0).strFunction, "CKRString::ToUCS2::ToUCS2");
}

TEST(CKRString, NullPointersPrintToStandardOutput)
{
    StreamCapture out(STDOUT_FILENO);
    EXPECT_TRUE(CKRString::FromAscii(nullptr).empty());
    EXPECT_TRUE(CKRString::FromUCS2(static_cast<const char16_t*>(nullptr)).empty());
    // The two messages arrive joined because neither print adds a line feed.
    EXPECT_EQ(out.Finish(), "FromAscii - Handed in NULL ASCII stringFromUCS2 - Handed in NULL ASCII string");
}

TEST(CKRString, EmbeddedNulSurvivesOrdinaryOperationsButNotConversions)
{
    // size() counts the NUL, but each conversion below stops at it.
    CKRString str("ab", 2);
    str.push_back('\0');
    str += "cd";
    EXPECT_EQ(str.size(), 5u);
    EXPECT_EQ(str.GetWide(), u"ab");
    EXPECT_STREQ(CKRString::ToUTF8(str).Get(), "ab");
    EXPECT_STREQ(CKRString::ToAscii(str).Get(), "ab");
    // Construction from a std::string also stops at the NUL, so three bytes become the
    // one-character string.
    EXPECT_EQ(CKRString(std::string("x\0y", 3)), CKRString("x"));
}

TEST(CKRString, FormatStringCutsAt2047Bytes)
{
    const std::string strLong(3000, 'x');
    // 3000 bytes of output come back as 2047, the cap on formatted text.
    EXPECT_EQ(CKRString::FormatString("%s", strLong.c_str()).size(), 2047u);
    EXPECT_EQ(CKRString::FormatString("%d-%s", 42, "z"), CKRString("42-z"));
}

TEST(CKRString, SplitString)
{
    const auto Split = [](const char* szText, const char* szDelimiter) {
        std::vector<std::string> vec;
        for (const CKRString& piece : SplitString(CKRString(szText), CKRString(szDelimiter)))
            vec.push_back(piece.ToStdString());
        return vec;
    };
    // Adjacent delimiters yield an empty piece, a trailing delimiter yields an empty last piece,
    // and an empty input yields one empty piece, never zero pieces.
    EXPECT_EQ(Split("a.b..c", "."), (std::vector<std::string> {"a", "b", "", "c"}));
    EXPECT_EQ(Split("a.b.", "."), (std::vector<std::string> {"a", "b", ""}));
    EXPECT_EQ(Split("abc", "."), (std::vector<std::string> {"abc"}));
    EXPECT_EQ(Split("", "."), (std::vector<std::string> {""}));
    EXPECT_EQ(Split("1--2--", "--"), (std::vector<std::string> {"1", "2", ""}));
}

TEST(CKRString, FormatByteSize)
{
    // Below 1024 the count prints as whole bytes; from 1024 up it prints with two decimals in the
    // largest unit up to GB. So 1536 is 1.50KB, and 5 << 40 stays in GB as 5120.00GB.
    EXPECT_EQ(FormatByteSize(0), "0B");
    EXPECT_EQ(FormatByteSize(1023), "1023B");
    EXPECT_EQ(FormatByteSize(1024), "1.00KB");
    EXPECT_EQ(FormatByteSize(1536), "1.50KB");
    EXPECT_EQ(FormatByteSize(1048576), "1.00MB");
    EXPECT_EQ(FormatByteSize(1073741824), "1.00GB");
    EXPECT_EQ(FormatByteSize(5ULL << 40), "5120.00GB");
}

TEST(CKRString, LongTextLeavesTheObject)
{
    CKRString strShort("123456789012345");
    CKRString strLong("1234567890123456");
    // Capacity 15 for a 15-character string and at least 16 for a 16-character one shows where
    // text stops fitting inside the object; the append then grows the longer string.
    EXPECT_EQ(strShort.capacity(), 15u);
    EXPECT_GE(strLong.capacity(), 16u);
    strLong += strShort;
    EXPECT_EQ(strLong, CKRString("1234567890123456123456789012345"));
}
