/*
 * Tests for the JSON_* helpers that read and write typed properties of a CJSONObject and elements
 * of a CJSONArray. A getter fails on a missing name or a wrong kind. It returns false, logs the
 * reason on the Quillmoor channel at level 1, copies the same text into the optional error string
 * and leaves its output alone. The integer and float getters go through the double getter and
 * truncate and saturate, and setters store every number as a double. Text is cut at the first NUL,
 * a null name fails every helper, and the typed setter picks a conversion by a case-sensitive type
 * name.
 */
#include "quillmoor/json/JSONHelpers.h"

#include "quillmoor/json/JSONText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// One member of each JSON kind, so every getter can be handed a member of the wrong kind.
const char* const MESSAGE = R"({"s":"text","n":1.5,"b":true,"a":["x"],"o":{"k":1},"z":null})";

} // namespace

TEST(JSONHelpers, GetterFailuresGiveTheirTextsAndLeaveTheValue)
{
    const CJSONObject obj = ParseJSON(MESSAGE);
    // Each output starts at a value none of the failing reads would produce, so the checks after
    // the loop show every failure left its output untouched.
    CKRString strValue("old");
    double dValue = -7;
    std::int32_t nValue = -7;
    std::uint64_t uValue = 7;
    float fValue = -7;
    bool bValue = false;
    CJSONArray arrValue;
    CJSONObject objValue;
    struct Case
    {
        std::function<bool(CKRString*)> read;
        std::string strText;
        bool bViaDouble; // the number kinds built on the double getter add a failed-call line
    };
    // The "z" case shows that a JSON null is not a string. The "Q" case shows that names are
    // case-sensitive, and that a missing name read through the integer getter also adds the double
    // getter's failed-call line.
    const Case aCases[] = {
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "q", strValue, p); }, "Object didn't have 'q' property.", false},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "n", strValue, p); }, "Property 'n' was not a string: Bad cast", false},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "z", strValue, p); }, "Property 'z' was not a string: Bad cast", false},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "s", dValue, p); }, "Property 's' was not a number: Bad cast", false},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "s", nValue, p); }, "Property 's' was not a number: Bad cast", true},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "Q", nValue, p); }, "Object didn't have 'Q' property.", true},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "b", uValue, p); }, "Property 'b' was not a number: Bad cast", true},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "a", fValue, p); }, "Property 'a' was not a number: Bad cast", true},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "n", bValue, p); }, "Property 'n' was not a bool: Bad cast", false},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "o", arrValue, p); }, "Property 'o' was not an Array: Bad cast", false},
        {[&](CKRString* p) { return JSON_GetPropValue(obj, "a", objValue, p); }, "Property 'a' was not an Object: Bad cast", false},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        CKRString strError;
        // Each case runs twice: once with an error string, which must receive exactly the logged
        // text, and once with nullptr.
        EXPECT_FALSE(c.read(&strError)) << c.strText;
        EXPECT_EQ(strError.ToStdString(), c.strText);
        const CapturedLogLine* pLine = capture.Find(c.strText);
        ASSERT_NE(pLine, nullptr) << capture.Dump();
        EXPECT_EQ(pLine->strChannel, "Quillmoor");
        EXPECT_EQ(pLine->nLevel, 1);
        // Only the getters built on the double getter log this extra line, so it shows which path
        // each read took.
        EXPECT_EQ(capture.Has("Call JSON_GetPropValue(rObject, szPropName, dValue, pStrError) failed"), c.bViaDouble)
            << capture.Dump();
        // Without an error string the failure is still logged.
        LogCapture captureWithout;
        EXPECT_FALSE(c.read(nullptr));
        EXPECT_TRUE(captureWithout.Has(c.strText));
    }
    EXPECT_EQ(strValue, "old");
    EXPECT_EQ(dValue, -7);
    EXPECT_EQ(nValue, -7);
    EXPECT_EQ(uValue, 7u);
    EXPECT_EQ(fValue, -7);
    EXPECT_FALSE(bValue);
    EXPECT_TRUE(arrValue.Empty());
    EXPECT_TRUE(objValue.Empty());
}

TEST(JSONHelpers, GettersReadEveryKind)
{
    const CJSONObject obj = ParseJSON(MESSAGE);
    CKRString strValue;
    double dValue = 0;
    bool bValue = false;
    CJSONArray arrValue;
    CJSONObject objValue;
    // Each getter succeeds on a member of its own kind. Arrays and objects are copied out whole.
    EXPECT_TRUE(JSON_GetPropValue(obj, "s", strValue));
    EXPECT_EQ(strValue, "text");
    EXPECT_TRUE(JSON_GetPropValue(obj, "n", dValue));
    EXPECT_EQ(dValue, 1.5);
    EXPECT_TRUE(JSON_GetPropValue(obj, "b", bValue));
    EXPECT_TRUE(bValue);
    EXPECT_TRUE(JSON_GetPropValue(obj, "a", arrValue));
    EXPECT_EQ(arrValue.Size(), 1u);
    EXPECT_TRUE(JSON_GetPropValue(obj, "o", objValue));
    EXPECT_EQ(JSONText(objValue), R"({"k":1})");
    // A member whose value is null still counts as present.
    EXPECT_TRUE(JSON_HasProp(obj, "z"));
    EXPECT_FALSE(JSON_HasProp(obj, "Z"));
}

TEST(JSONHelpers, IntegerReadsTruncateAndSaturate)
{
    struct Case
    {
        const char* szNumber;
        std::int32_t nInt32;
        std::uint32_t uUInt32;
        std::int64_t nInt64;
        std::uint64_t uUInt64;
    };
    constexpr auto I32_MAX = std::numeric_limits<std::int32_t>::max();
    constexpr auto I32_MIN = std::numeric_limits<std::int32_t>::min();
    constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
    constexpr auto I64_MIN = std::numeric_limits<std::int64_t>::min();
    constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();
    // Every read truncates toward zero, so 3.9 gives 3 and -2.5 gives -2. The int32 and int64
    // reads saturate at their limits, and the uint64 read clamps negatives to 0. In every row the
    // uint32 value equals the low 32 bits of the int64 value. For example, 9223372036854775808
    // saturates to INT64_MAX, whose low 32 bits give 4294967295, and -2 gives 4294967294.
    const Case aCases[] = {
        {"3.9", 3, 3, 3, 3},
        {"-2.5", -2, 4294967294u, -2, 0},
        {"-1", -1, 4294967295u, -1, 0},
        {"4294967295", I32_MAX, 4294967295u, 4294967295, 4294967295u},
        {"4294967296", I32_MAX, 0, 4294967296, 4294967296u},
        {"-1e10", I32_MIN, static_cast<std::uint32_t>(-10000000000LL), -10000000000LL, 0},
        {"9223372036854775808", I32_MAX, 4294967295u, I64_MAX, 9223372036854775808u},
        {"1e30", I32_MAX, 4294967295u, I64_MAX, U64_MAX},
        {"-1e30", I32_MIN, 0, I64_MIN, 0},
    };
    for (const Case& c : aCases)
    {
        // Each number goes through the reader first, so the getters see the parsed double.
        const CJSONObject obj = ParseJSON(std::string("{\"n\":") + c.szNumber + "}");
        std::int32_t nInt32 = 0;
        std::uint32_t uUInt32 = 0;
        std::int64_t nInt64 = 0;
        std::uint64_t uUInt64 = 0;
        ASSERT_TRUE(JSON_GetPropValue(obj, "n", nInt32) && JSON_GetPropValue(obj, "n", uUInt32) &&
                    JSON_GetPropValue(obj, "n", nInt64) && JSON_GetPropValue(obj, "n", uUInt64));
        EXPECT_EQ(nInt32, c.nInt32) << c.szNumber;
        EXPECT_EQ(uUInt32, c.uUInt32) << c.szNumber;
        EXPECT_EQ(nInt64, c.nInt64) << c.szNumber;
        EXPECT_EQ(uUInt64, c.uUInt64) << c.szNumber;
    }
}

TEST(JSONHelpers, NumbersTravelAsDoubles)
{
    CJSONObject obj;
    // 2^53 + 1 has no exact double, so it is stored, written and read back as 9007199254740992.
    EXPECT_TRUE(JSON_SetPropValue(obj, "big", std::int64_t {9007199254740993})); // 2^53 + 1
    EXPECT_TRUE(JSON_SetPropValue(obj, "u", std::uint64_t {5000000000}));
    EXPECT_TRUE(JSON_SetPropValue(obj, "i", std::int32_t {-5}));
    EXPECT_TRUE(JSON_SetPropValue(obj, "w", std::uint32_t {4294967295u}));
    // The float 0.1 widens to its exact value, which differs from the double 0.1 after the eighth
    // digit.
    EXPECT_TRUE(JSON_SetPropValue(obj, "f", 0.1f));
    EXPECT_TRUE(JSON_SetPropValue(obj, "d", 0.1));
    EXPECT_EQ(JSONText(obj),
              R"({"big":9007199254740992,"u":5000000000,"i":-5,"w":4294967295,)"
              R"("f":0.10000000149011611938,"d":0.10000000000000000555})");
    const CJSONObject objRead = ParseJSON(JSONText(obj));
    std::int64_t nBig = 0;
    float fValue = 0;
    EXPECT_TRUE(JSON_GetPropValue(objRead, "big", nBig));
    EXPECT_EQ(nBig, 9007199254740992);
    // The float getter rounds the double 0.1 to the nearest float, which is 0.1f.
    EXPECT_TRUE(JSON_GetPropValue(objRead, "d", fValue));
    EXPECT_EQ(fValue, 0.1f);
    // -1e39 lies beyond the float range. The read still succeeds, and it gives -infinity rather
    // than the float's lowest value.
    EXPECT_TRUE(JSON_GetPropValue(ParseJSON(R"({"f":-1e39})"), "f", fValue));
    EXPECT_EQ(fValue, -std::numeric_limits<float>::infinity());
}

TEST(JSONHelpers, SettersReplaceInPlaceAndCopyTextUpToANul)
{
    CJSONObject obj;
    EXPECT_TRUE(JSON_SetPropValue(obj, "b", CKRString("1")));
    EXPECT_TRUE(JSON_SetPropValue(obj, "a", true));
    // The second set of "b" keeps its first position before "a". The CKRString holds
    // "two\0hidden", but only the text up to the NUL is written.
    EXPECT_TRUE(JSON_SetPropValue(obj, "b", CKRString(std::string_view("two\0hidden", 10))));
    EXPECT_TRUE(JSON_SetPropValueToNull(obj, "n"));
    CJSONArray arr;
    EXPECT_TRUE(JSON_AddArrayElt(arr, CKRString("x")));
    // Array elements are cut at the NUL the same way, so this appends "y".
    EXPECT_TRUE(JSON_AddArrayElt(arr, CKRString(std::string_view("y\0z", 3))));
    EXPECT_TRUE(JSON_SetPropValue(obj, "arr", arr));
    CJSONObject objInner;
    EXPECT_TRUE(JSON_SetPropValue(objInner, "k", 1.0));
    EXPECT_TRUE(JSON_SetPropValue(obj, "obj", objInner));
    EXPECT_EQ(JSONText(obj), R"({"b":"two","a":true,"n":null,"arr":["x","y"],"obj":{"k":1}})");

    CKRString strValue;
    EXPECT_TRUE(JSON_GetPropValue(ParseJSON(R"({"s":"ab\u0000cd"})"), "s", strValue));
    EXPECT_EQ(strValue, "ab");
}

TEST(JSONHelpers, ANullNameFailsEveryHelperWithoutTouchingAnything)
{
    LogCapture capture;
    CJSONObject obj = ParseJSON(R"({"s":"x"})");
    CKRString strError("untouched");
    CKRString strValue;
    std::int32_t nValue = 0;
    // None of these calls writes the error string, though the getters are given one. The object
    // keeps its single member.
    EXPECT_FALSE(JSON_GetPropValue(obj, nullptr, strValue, &strError));
    EXPECT_FALSE(JSON_GetPropValue(obj, nullptr, nValue, &strError));
    EXPECT_FALSE(JSON_SetPropValue(obj, nullptr, strValue));
    EXPECT_FALSE(JSON_SetPropValue(obj, nullptr, 1.0));
    EXPECT_FALSE(JSON_SetPropValueToNull(obj, nullptr));
    EXPECT_FALSE(JSON_SetTypedPropValue(obj, nullptr, CKRString("int"), CKRString("5")));
    EXPECT_EQ(strError, "untouched");
    EXPECT_EQ(JSONText(obj), R"({"s":"x"})");
    EXPECT_TRUE(capture.Has("Handed in NULL szPropName"));
    EXPECT_TRUE(capture.Has("Call JSON_SetPropValue(rObject, szPropName, nValue) failed"));
}

TEST(JSONHelpers, TypedSetterConvertsByTypeName)
{
    struct Case
    {
        const char* szType;
        const char* szValue;
        bool bResult;
        const char* szWritten; // the object's text afterwards
    };
    // "bool" maps "TRUE" to true and any other text, such as "yes", to false without failing.
    // "float" and "int" also accept the names PI and INT_MAX. An empty "int" value writes null.
    // "12x" fails and leaves the object empty. Type names are case-sensitive: "Int", "Bool",
    // "string" and an empty type all store the text as a string.
    const Case aCases[] = {
        {"bool", "TRUE", true, R"({"v":true})"},
        {"bool", "yes", true, R"({"v":false})"},
        {"float", "2.5", true, R"({"v":2.5})"},
        {"float", "PI", true, R"({"v":3.1415927410125732422})"},
        {"int", "-7", true, R"({"v":-7})"},
        {"int", "INT_MAX", true, R"({"v":2147483647})"},
        {"int", "", true, R"({"v":null})"},
        {"int", "12x", false, R"({})"},
        {"Int", "12x", true, R"({"v":"12x"})"},
        {"Bool", "true", true, R"({"v":"true"})"},
        {"string", "5", true, R"({"v":"5"})"},
        {"", "text", true, R"({"v":"text"})"},
    };
    for (const Case& c : aCases)
    {
        CJSONObject obj;
        EXPECT_EQ(JSON_SetTypedPropValue(obj, "v", CKRString(c.szType), CKRString(c.szValue)), c.bResult)
            << c.szType << " " << c.szValue;
        EXPECT_EQ(JSONText(obj), c.szWritten) << c.szType << " " << c.szValue;
    }
    LogCapture capture;
    CJSONObject obj;
    // A failed int conversion logs its own message and the failed CInt::FromString call.
    EXPECT_FALSE(JSON_SetTypedPropValue(obj, "v", CKRString("int"), CKRString("12x")));
    EXPECT_TRUE(capture.Has("Couldn't cast '12x' to an int")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call CInt::FromString(rStrValue, nValue) failed")) << capture.Dump();
}

TEST(JSONHelpers, ArrayElementsAreCheckedStrings)
{
    // The array is copied out of a temporary parsed object, so it outlives that object.
    const CJSONArray arr = ParseJSON(R"({"a":["zero",1,"two"]})").Find("a")->AsArray();
    CKRString strValue;
    EXPECT_TRUE(JSON_GetArrayElt(arr, 2, strValue));
    EXPECT_EQ(strValue, "two");

    struct Case
    {
        std::uint32_t nIndex;
        const char* szText;
    };
    // The index is unsigned, so the cast of -1 is 4294967295, yet the message shows it as -1. An
    // element of another kind fails as a bad cast.
    const Case aCases[] = {
        {3, "Invalid index 3 for array of size 3."},
        {static_cast<std::uint32_t>(-1), "Invalid index -1 for array of size 3."},
        {1, "Element at index 1 was not a string: Bad cast"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_FALSE(JSON_GetArrayElt(arr, c.nIndex, strValue));
        const CapturedLogLine* pLine = capture.Find(c.szText);
        ASSERT_NE(pLine, nullptr) << capture.Dump();
        EXPECT_EQ(pLine->strChannel, "Quillmoor");
        EXPECT_EQ(pLine->nLevel, 1);
    }
    // Failed reads leave strValue at the last value read successfully.
    EXPECT_EQ(strValue, "two");
}
