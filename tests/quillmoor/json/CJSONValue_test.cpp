/*
 * Tests for the JSON value tree. Object members keep insertion order, and setting an existing name
 * replaces its value in place. Reading a value as the wrong kind throws a CJSONException whose
 * text is "Bad cast". Copies are deep and compare equal by content.
 */
#include "quillmoor/json/CJSONValue.h"

#include "quillmoor/json/JSONText.h"

#include <gtest/gtest.h>

TEST(CJSONValue, SetReplacesInPlaceOrAppends)
{
    CJSONObject obj;
    obj.Set("b", 1.0);
    obj.Set("a", 2.0);
    // Setting "b" again changes its value but keeps it ahead of "a"; "B" is a different name and
    // is appended at the end.
    obj.Set("b", "again");
    obj.Set("B", 3.0); // names are case-sensitive
    EXPECT_EQ(JSONText(obj), R"({"b":"again","a":2,"B":3})");
    EXPECT_EQ(obj.Find("b")->AsString(), "again");
    EXPECT_FALSE(obj.Has("A"));
}

TEST(CJSONValue, AWrongKindReadThrowsBadCast)
{
    const CJSONValue aValues[] = {CJSONValue(), CJSONValue(true), CJSONValue(1.0), CJSONValue("s"),
                                  CJSONValue(CJSONArray()), CJSONValue(CJSONObject())};
    for (const CJSONValue& value : aValues)
    {
        int nGood = 0;
        const auto Try = [&](auto read) {
            try
            {
                read();
                ++nGood;
            }
            catch (const CJSONException& ex)
            {
                EXPECT_STREQ(ex.what(), "Bad cast");
            }
        };
        Try([&] { value.AsBool(); });
        Try([&] { value.AsNumber(); });
        Try([&] { value.AsString(); });
        Try([&] { value.AsArray(); });
        Try([&] { value.AsObject(); });
        // Each kind except null accepts exactly one of the five reads, and null accepts none. The
        // kind number is printed when the count is off.
        EXPECT_EQ(nGood, value.IsNull() ? 0 : 1) << static_cast<int>(value.GetKind());
    }
}

TEST(CJSONValue, CopiesAreDeepAndCompareByContent)
{
    CJSONObject obj = ParseJSON(R"({"a":[1,{"b":"c"}]})");
    const CJSONObject objCopy = obj;
    // The change goes through references into the nested array and object. The copy's text must
    // not change, so the copy holds its own nested values.
    obj.Find("a")->AsArray()[1].AsObject().Set("b", "changed");
    EXPECT_EQ(JSONText(objCopy), R"({"a":[1,{"b":"c"}]})");
    EXPECT_FALSE(obj == objCopy);
    EXPECT_TRUE(ParseJSON(R"({"a":[1,{"b":"c"}]})") == objCopy);
}
