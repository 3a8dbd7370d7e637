/*
 * Tests for the writer. It writes compact text in member order and numbers with twenty significant
 * digits, writing non-finite numbers as null. It escapes only what JSON requires in strings. Text
 * it writes reads back through the reader unchanged.
 */
#include "quillmoor/json/CJSONWriter.h"

#include "quillmoor/json/JSONText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(CJSONWriter, WritesMembersInOrderWithoutBlanks)
{
    CJSONObject obj;
    obj.Set("type", "Test");
    obj.Set("b", true);
    obj.Set("f", false);
    obj.Set("n", nullptr);
    CJSONArray arr;
    arr.Append(1.0);
    arr.Append("two");
    arr.Append(CJSONArray());
    obj.Set("arr", arr);
    obj.Set("obj", CJSONObject());
    EXPECT_EQ(JSONText(obj), R"({"type":"Test","b":true,"f":false,"n":null,"arr":[1,"two",[]],"obj":{}})");
}

TEST(CJSONWriter, WritesNumbersWithTwentySignificantDigits)
{
    struct Case
    {
        double dValue;
        const char* szText;
    };
    // At twenty significant digits, 0.1 and 1.5e-7 show the error of their binary value. Numbers
    // from 1e21 up switch to exponent form. Infinity and NaN both become null, because JSON has no
    // text for them.
    const Case aCases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {-1, "-1"},
        {4294967295.0, "4294967295"},
        {9007199254740992.0, "9007199254740992"},   // 2^53
        {18446744073709551616.0, "18446744073709551616"}, // 2^64
        {0.1, "0.10000000000000000555"},
        {-2.5, "-2.5"},
        {1e21, "1e+21"},
        {1.5e-7, "1.4999999999999999321e-07"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const Case& c : aCases)
    {
        std::string strText;
        // WriteNumber appends to the string it is given, which starts empty here.
        CJSONWriter::WriteNumber(c.dValue, strText);
        EXPECT_EQ(strText, c.szText) << c.dValue;
    }
}

TEST(CJSONWriter, EscapesWhatJSONRequires)
{
    std::string strText;
    CJSONWriter::WriteString(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0\xC3\xA9", 17), strText);
    EXPECT_EQ(strText, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\xC3\xA9\"");
}

TEST(CJSONWriter, WhatItWritesReadsBackTheSame)
{
    const std::string strText =
        R"({"type":"ChangePlanStatus","update_state":"IN_PROGRESS","bytes_to_download":123456789012,)"
        R"("blocked_by_locks":["WRITE","PLAY"],"pid":-1,"s":"a\"\\\n\u0000z","x":0.5,"o":{"k":[{},[],null]}})";
    // The text covers nested empty containers, a large integer, a negative number, a fraction and
    // escapes, so the round trip exercises each writer path.
    EXPECT_EQ(JSONText(ParseJSON(strText)), strText);
}
