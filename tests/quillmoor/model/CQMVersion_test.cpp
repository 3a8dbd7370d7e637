/*
 * Specifies how CQMVersion splits a dotted string into components, each keeping its text and an
 * int value, and how versions compare. Ordering goes by value, and components without a value rank
 * below numbers and compare as bytes. Equality needs identical text. The pair table checks every
 * operator in both directions.
 */
#include "quillmoor/model/CQMVersion.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CQMVersion, SplitsIntoComponents)
{
    struct Component
    {
        const char* szText;
        int nValue;
    };
    struct Case
    {
        const char* szVersion;
        std::vector<Component> vecComponents;
    };
    // Text is kept verbatim, and -1 marks a value that is empty, negative, padded, mixed with
    // letters, or above int range such as 2147483648; the empty string has no components while a
    // lone dot gives two empty ones.
    const Case aCases[] = {
        {"2.8.0.0", {{"2", 2}, {"8", 8}, {"0", 0}, {"0", 0}}},
        {"1..2", {{"1", 1}, {"", -1}, {"2", 2}}},
        {"1.", {{"1", 1}, {"", -1}}},
        {".", {{"", -1}, {"", -1}}},
        {"", {}},
        {"1.-3", {{"1", 1}, {"-3", -1}}},
        {"+5.007", {{"+5", 5}, {"007", 7}}},
        {"INT_MAX.INT_MIN", {{"INT_MAX", 2147483647}, {"INT_MIN", -1}}},
        {" 1.2b.beta", {{" 1", -1}, {"2b", -1}, {"beta", -1}}},
        {"2147483647.2147483648", {{"2147483647", 2147483647}, {"2147483648", -1}}},
    };
    for (const Case& c : aCases)
    {
        const CQMVersion version{CKRString(c.szVersion)};
        // ToString returns the text as given, even with empty or unparsable parts.
        EXPECT_EQ(version.ToString(), CKRString(c.szVersion));
        ASSERT_EQ(version.GetComponentCount(), static_cast<int>(c.vecComponents.size())) << c.szVersion;
        for (int i = 0; i < version.GetComponentCount(); ++i)
        {
            EXPECT_EQ(version.GetComponentText(i), CKRString(c.vecComponents[i].szText)) << c.szVersion;
            EXPECT_EQ(version.GetComponentValue(i), c.vecComponents[i].nValue) << c.szVersion << " #" << i;
        }
    }
}

TEST(CQMVersion, ComponentBeyondIntRangeIsReportedOnce)
{
    LogCapture capture;
    // The second component has 11 digits and exceeds int, so its value is -1.
    const CQMVersion version("1.99999999999");
    EXPECT_EQ(version.GetComponentValue(1), -1);
    const auto lines = capture.Lines();
    int nReports = 0;
    for (const CapturedLogLine& line : lines)
    {
        if (line.strText != "Call CInt::FromString(rStrAtom, nNumericValue) failed")
            continue;
        ++nReports;
        EXPECT_EQ(line.strChannel, "Verification");
        EXPECT_EQ(line.nLevel, 1);
        EXPECT_EQ(line.strFunction, "CQMVersion::CQMVersion");
        EXPECT_EQ(line.strFile, "CQMVersion.cpp");
    }
    // The failed conversion is logged exactly once, from the constructor, on the Verification
    // channel at level 1, so reading the value later adds no report.
    EXPECT_EQ(nReports, 1) << capture.Dump();
    EXPECT_TRUE(capture.Has("Couldn't cast '99999999999' to an int"));
}

TEST(CQMVersion, OrderingAndEquality)
{
    enum Relation
    {
        LESS,
        GREATER,
        EQUAL,
        SAME_RANK, // neither orders before the other, yet not equal
    };
    struct Case
    {
        const char* szA;
        const char* szB;
        Relation eRelation;
    };
    // Worked cases: 1.0 and 1.00 both have value 0, so neither is less yet == is false; 1.-3 and
    // 1.-4 both lack a value and compare by text; 1.2 ranks below 1.2.0 because the shorter list
    // ends first.
    const Case aCases[] = {
        {"2.8.0.0", "2.10.0.0", LESS},   // numbers, not text
        {"1.2", "1.2.0", LESS},
        {"1.0", "1.00", SAME_RANK},
        {"1.+5", "1.5", SAME_RANK},
        {"1.INT_MAX", "1.2147483647", SAME_RANK},
        {"1.beta", "1.0", LESS},         // text below any number
        {"1.alpha", "1.beta", LESS},
        {"1.b", "1.ba", LESS},
        {"1.Z", "1.a", LESS},
        {"1.a", "1.\xC3\xA9", LESS},     // bytes compare unsigned
        {"1..2", "1.0.2", LESS},
        {"1.", "1.0", LESS},
        {"1.-3", "1.0", LESS},
        {"1.-3", "1.-4", LESS},
        {"1.99999999999", "1.0", LESS},
        {"", "1", LESS},
        {"", "a", LESS},
        {"", "", EQUAL},
        {"2.8.0.0", "2.8.0.0", EQUAL},
        {"1..2", "1..2", EQUAL},
        {"10", "9", GREATER},
        {"3.1", "2.9.9", GREATER},
    };
    for (const Case& c : aCases)
    {
        const CQMVersion a{CKRString(c.szA)};
        const CQMVersion b{CKRString(c.szB)};
        const bool bLess = c.eRelation == LESS;
        const bool bGreater = c.eRelation == GREATER;
        const bool bEqual = c.eRelation == EQUAL;
        SCOPED_TRACE(std::string(c.szA) + " vs " + c.szB);
        EXPECT_EQ(a < b, bLess);
        EXPECT_EQ(b > a, bLess);
        EXPECT_EQ(a > b, bGreater);
        EXPECT_EQ(b < a, bGreater);
        // For SAME_RANK pairs, both <= and >= hold while == is false.
        EXPECT_EQ(a <= b, !bGreater);
        EXPECT_EQ(a >= b, !bLess);
        EXPECT_EQ(b <= a, !bLess);
        EXPECT_EQ(b >= a, !bGreater);
        EXPECT_EQ(a == b, bEqual);
        EXPECT_EQ(b == a, bEqual);
        EXPECT_EQ(a != b, !bEqual);
    }
}

TEST(CQMVersion, CopiesAndAssignsByValue)
{
    // A default version has no text and no components and equals one built from an empty string.
    const CQMVersion empty;
    EXPECT_TRUE(empty.ToString().empty());
    EXPECT_EQ(empty.GetComponentCount(), 0);
    EXPECT_EQ(empty, CQMVersion(""));

    const CQMVersion original("1.beta.3");
    CQMVersion copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.ToString(), original.ToString());

    copy = CQMVersion("7");
    EXPECT_EQ(copy.GetComponentCount(), 1);
    EXPECT_EQ(copy.GetComponentValue(0), 7);
    EXPECT_EQ(original.GetComponentCount(), 3); // the source is untouched

    copy = original;
    EXPECT_EQ(copy, original);
    const CQMVersion& self = copy;
    // Self-assignment through a reference must leave the text and components intact.
    copy = self;
    EXPECT_EQ(copy.ToString(), CKRString("1.beta.3"));
    EXPECT_EQ(copy.GetComponentText(1), CKRString("beta"));

    // Assigning an empty version clears both the text and the components.
    copy = empty;
    EXPECT_EQ(copy.GetComponentCount(), 0);
    EXPECT_TRUE(copy.ToString().empty());
}

TEST(CQMVersion, CurrentVersion)
{
    const CQMVersion current = CQMVersion::GetCurrentVersion();
    EXPECT_EQ(current.ToString(), CKRString("2.8.0.0"));
    EXPECT_EQ(current.GetComponentCount(), 4);
    EXPECT_LT(current, CQMVersion("2.10"));
    EXPECT_GT(current, CQMVersion("2.8"));
}
