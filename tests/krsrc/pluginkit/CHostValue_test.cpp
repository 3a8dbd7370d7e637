/*
 * Runs a table of values through toText, toBool and toNumber, then checks the bounds of the 32-bit
 * integer conversions; each refusal must report qpk::SZ_CONVERSION_ERROR.
 */
#include "krsrc/pluginkit/CHostValue.h"

#include <gtest/gtest.h>

using qpk::CHostValue;

namespace {

struct ConversionCase
{
    const char* szName;
    CHostValue value;
    // Expected forms; a null text or a missing flag means the conversion is refused.
    const char* szText;
    int nBool; // -1 refused, 0 false, 1 true
    bool bNumber;
    double dNumber;
};

TEST(CHostValueTest, ConvertsBetweenBoolNumberAndTextAndRefusesTheRestWithTheOneText)
{
    // Numbers give a bool by being nonzero (42 true, 0 false). Text "17" is refused as a bool yet
    // gives 17 as a number, and " 17" with a leading blank is refused as a number.
    const ConversionCase cases[] = {
        {"bool true", CHostValue(true), "true", 1, true, 1.0},
        {"bool false", CHostValue(false), "false", 0, true, 0.0},
        {"whole number", CHostValue(42), "42", 1, true, 42.0},
        {"fraction", CHostValue(2.5), "2.5", 1, true, 2.5},
        {"zero", CHostValue(0.0), "0", 0, true, 0.0},
        {"number text", CHostValue("17"), "17", -1, true, 17.0},
        {"text true any case", CHostValue("TRUE"), "TRUE", 1, false, 0.0},
        {"text 0", CHostValue("0"), "0", 0, true, 0.0},
        {"text with blanks", CHostValue(" 17"), " 17", -1, false, 0.0},
        {"empty text", CHostValue(""), "", -1, false, 0.0},
        {"plain text", CHostValue("yes"), "yes", -1, false, 0.0},
        {"empty", CHostValue(), nullptr, -1, false, 0.0},
        {"list", CHostValue::List({CHostValue(1)}), nullptr, -1, false, 0.0},
        {"object", CHostValue::Object({{"a", CHostValue(1)}}), nullptr, -1, false, 0.0},
    };
    for (const ConversionCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // The sentinel shows that a refused conversion leaves the output untouched.
        std::string strText = "unchanged";
        std::string strError;
        EXPECT_EQ(c.value.toText(strText, strError), c.szText != nullptr);
        EXPECT_EQ(strText, c.szText != nullptr ? c.szText : "unchanged");
        EXPECT_EQ(strError, c.szText != nullptr ? "" : qpk::SZ_CONVERSION_ERROR);

        bool bValue = false;
        strError.clear();
        EXPECT_EQ(c.value.toBool(bValue, strError), c.nBool >= 0);
        if (c.nBool >= 0)
        {
            EXPECT_EQ(bValue, c.nBool == 1);
        }
        else
        {
            EXPECT_EQ(strError, qpk::SZ_CONVERSION_ERROR);
        }

        // -1 is never an expected result, so a number conversion that wrote nothing is caught.
        double dValue = -1.0;
        EXPECT_EQ(c.value.toNumber(dValue, strError), c.bNumber);
        if (c.bNumber)
        {
            EXPECT_EQ(dValue, c.dNumber);
        }
    }
}

TEST(CHostValueTest, IntegersTakeOnlyWholeNumbersInRange)
{
    std::string strError;
    std::int32_t nSigned = 0;
    std::uint32_t nUnsigned = 0;
    EXPECT_TRUE(CHostValue(-5).toInt32(nSigned, strError));
    EXPECT_EQ(nSigned, -5);
    // 4294967295, the uint32 maximum, is the top of the accepted range.
    EXPECT_TRUE(CHostValue(4294967295.0).toUInt32(nUnsigned, strError));
    EXPECT_EQ(nUnsigned, 4294967295u);
    EXPECT_FALSE(CHostValue(-1).toUInt32(nUnsigned, strError));
    // 2147483648 is one past the int32 maximum.
    EXPECT_FALSE(CHostValue(2147483648.0).toInt32(nSigned, strError));
    EXPECT_FALSE(CHostValue(1.5).toInt32(nSigned, strError));
    // Three refusals in a row leave exactly the one text, not three joined.
    EXPECT_EQ(strError, qpk::SZ_CONVERSION_ERROR);
}

} // namespace
