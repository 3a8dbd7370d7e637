/*
 * These tests cover how CJSONReader::Read turns text into a CJSONObject. It must read exactly one
 * top-level object, keep its members in order, and store every number as a double. It refuses
 * malformed text, repeated member names, invalid UTF-8, and text that is too long or nested too
 * deep, each with a CJSONException whose reason is checked. A failed read leaves the target object
 * unchanged, and a reason never repeats the input text.
 */
#include "quillmoor/json/CJSONReader.h"

#include "quillmoor/json/JSONText.h"

#include <gtest/gtest.h>

namespace {

// The reason the reader gives for refusing the text, or "" when it accepts it.
std::string ReasonFor(const std::string& strText)
{
    // The object is a throwaway. Only the exception text matters here.
    CJSONObject obj;
    try
    {
        CJSONReader::Read(strText, obj);
    }
    catch (const CJSONException& ex)
    {
        return ex.what();
    }
    return "";
}

} // namespace

TEST(CJSONReader, ReadsAMessageKeepingMemberOrderAndKinds)
{
    const CJSONObject obj = ParseJSON(
        R"( {"type":"Petition","token":7,"b":true,"n":null,"arr":["x",{"y":-1.5e2}],"obj":{},"s":"\u00e9\n"} )");
    ASSERT_EQ(obj.Size(), 7u);
    std::vector<std::string> vecNames;
    for (const CJSONMember& member : obj)
        vecNames.push_back(member.strName);
    // Members come back in document order, not sorted by name.
    EXPECT_EQ(vecNames, (std::vector<std::string> {"type", "token", "b", "n", "arr", "obj", "s"}));
    EXPECT_EQ(obj.Find("type")->AsString(), "Petition");
    EXPECT_EQ(obj.Find("token")->AsNumber(), 7.0);
    EXPECT_TRUE(obj.Find("b")->AsBool());
    EXPECT_TRUE(obj.Find("n")->IsNull());
    EXPECT_EQ(obj.Find("arr")->AsArray()[1].AsObject().Find("y")->AsNumber(), -150.0);
    EXPECT_TRUE(obj.Find("obj")->AsObject().Empty());
    EXPECT_EQ(obj.Find("s")->AsString(), "\xC3\xA9\n");
    EXPECT_EQ(obj.Find("Type"), nullptr); // names are case-sensitive
}

TEST(CJSONReader, NumbersBecomeDoubles)
{
    const CJSONObject obj = ParseJSON(
        R"({"u":18446744073709551615,"i":-9223372036854775808,"big":123456789012345678901234567890,"f":-0.25})");
    // 2^64 − 1 has no exact double, so it rounds up to 2^64.
    EXPECT_EQ(obj.Find("u")->AsNumber(), 18446744073709551616.0);
    EXPECT_EQ(obj.Find("i")->AsNumber(), -9223372036854775808.0);
    EXPECT_EQ(obj.Find("big")->AsNumber(), 1.2345678901234568e29);
    EXPECT_EQ(obj.Find("f")->AsNumber(), -0.25);
}

TEST(CJSONReader, RefusesWhatIsNotOneWellFormedObject)
{
    struct Case
    {
        std::string strText;
        std::string strReasonStart;
    };
    // Only the start of each reason is fixed. Whatever the parser appends after it is not
    // compared.
    const Case aCases[] = {
        {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
        {"{\"a\":1", "parse error at line 1, column 7: syntax error while parsing object"},
        {"{\"a\":1,}", "parse error at line 1, column 8: syntax error while parsing object key"},
        {"{'a':1}", "parse error at line 1, column 2: syntax error while parsing object key"},
        {"{\"a\":01}", "parse error at line 1, column 7: syntax error while parsing object"},
        {"{\"a\":tru}", "parse error at line 1, column 9: syntax error while parsing value"},
        {"{\"a\":1e999}", "number overflow parsing '1e999'"},
        {"{} {}", "parse error at line 1, column 4: syntax error while parsing value - unexpected '{'; expected end of input"},
        {"{}x", "parse error at line 1, column 3: syntax error while parsing value"},
        {"[1]", "The top level is not a JSON object"},
        {"\"text\"", "The top level is not a JSON object"},
        {"5", "The top level is not a JSON object"},
        {"null", "The top level is not a JSON object"},
        {"{\"a\":1,\"a\":2}", "Duplicate object member token: a"},
        {"{\"o\":{\"k\":1,\"j\":2,\"k\":3}}", "Duplicate object member token: k"},
        {"{\"s\":\"a\xFF\"}", "parse error at line 1, column 8: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"{\"s\":\"\xC0\xAF\"}", "parse error at line 1, column 7: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"{\"s\":\"\\ud800\"}", "parse error at line 1, column 13: syntax error while parsing value - invalid string: surrogate"},
        {"{\"s\":\"\xEF\xBF\xBF\"}", "Invalid UTF-8 in a string"},
        {"{\"s\":\"\\ufffe\"}", "Invalid UTF-8 in a string"},
        {"{\"\xEF\xBF\xBE\":1}", "Invalid UTF-8 in a member name"},
        {"{\"s\":\"a\tb\"}", "parse error at line 1, column 8: syntax error while parsing value - invalid string: control character"},
    };
    for (const Case& c : aCases)
    {
        const std::string strReason = ReasonFor(c.strText);
        EXPECT_EQ(strReason.substr(0, c.strReasonStart.size()), c.strReasonStart) << c.strText;
    }
}

TEST(CJSONReader, ARepeatedNameIsRefusedInLargeObjectsToo)
{
    std::string strText = "{";
    for (int i = 0; i < 100; ++i)
        strText += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // After 100 members m0 to m99, a second m99 is refused, while m100 is new and accepted.
    EXPECT_EQ(ReasonFor(strText + "\"m99\":0}"), "Duplicate object member token: m99");
    EXPECT_EQ(ReasonFor(strText + "\"m100\":0}"), "");
    // The same name in different objects is no repetition.
    EXPECT_EQ(ReasonFor(R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})"), "");
}

TEST(CJSONReader, AFailedReadLeavesTheObjectAlone)
{
    CJSONObject obj = ParseJSON(R"({"keep":1})");
    // The throw happens after "x" has been read once, yet the object still holds only "keep".
    EXPECT_THROW(CJSONReader::Read(R"({"x":1,"x":2})", obj), CJSONException);
    EXPECT_EQ(JSONText(obj), R"({"keep":1})");
    // A successful read replaces the old content rather than merging into it.
    CJSONReader::Read(R"({"new":2})", obj);
    EXPECT_EQ(JSONText(obj), R"({"new":2})");
}

TEST(CJSONReader, BoundsLengthAndNesting)
{
    // Exactly at the limit is read; one byte more is refused before parsing.
    std::string strText = "{\"pad\":\"";
    // The opening part is 8 characters and the closing part is 2, so the padding fills the text to
    // exactly the limit. One added space makes it 1048577 bytes.
    strText += std::string(JSON_MAX_REQUEST_BYTES - strText.size() - 2, 'x') + "\"}";
    ASSERT_EQ(strText.size(), JSON_MAX_REQUEST_BYTES);
    EXPECT_EQ(ReasonFor(strText), "");
    EXPECT_EQ(ReasonFor(strText + " "), "JSON text of 1048577 bytes is longer than the limit of 1048576 bytes");

    // The object counts as one level and adds nDepth − 1 nested arrays, so the text is nested
    // exactly nDepth levels deep. 256 is accepted and 257 is refused.
    const auto Nested = [](std::size_t nDepth) {
        std::string str = "{\"a\":";
        str += std::string(nDepth - 1, '[') + std::string(nDepth - 1, ']') + "}";
        return str;
    };
    EXPECT_EQ(ReasonFor(Nested(JSON_MAX_NESTING_DEPTH)), "");
    EXPECT_EQ(ReasonFor(Nested(JSON_MAX_NESTING_DEPTH + 1)), "Nesting deeper than 256 levels");
}

TEST(CJSONReader, KeepsAnEscapedNulInTheTree)
{
    const CJSONObject obj = ParseJSON(R"({"s":"a\u0000b"})");
    // Three bytes prove that the escaped NUL does not cut the string short.
    EXPECT_EQ(obj.Find("s")->AsString(), std::string("a\0b", 3));
}

TEST(CJSONReader, AReasonNeverQuotesTheText)
{
    const char* const aszTexts[] = {
        R"({"proxy_username":"ann","proxy_password":"Pa55word)",
        R"({"proxy_password":"Pa55word\q"})",
        R"({"proxy_password":Pa55word})",
        "{\"proxy_password\":\"Pa55word\x01\"}",
        // The quoted input holds the text that follows a quote in a reason, and a byte that is
        // not UTF-8: neither may reach the reason, which a reply carries.
        "{\"proxy_password\":\"'; expected Pa55word\xf8\"}",
    };
    for (const char* szText : aszTexts)
    {
        const std::string strReason = ReasonFor(szText);
        EXPECT_NE(strReason, "") << szText;
        // No part of the input's string value may appear in the reason, because a reply carries
        // that reason.
        EXPECT_EQ(strReason.find("Pa55"), std::string::npos) << strReason;
    }
    // A reason can still report the position and the expected token, as long as those come from
    // the parser and not from the input text.
    EXPECT_EQ(ReasonFor(R"({"a":[1,2}})"),
              "parse error at line 1, column 10: syntax error while parsing array - unexpected '}'; expected ']'");
}
