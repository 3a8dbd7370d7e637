/*
 * Checks the painter's static line wrapping against a table of texts and pixel widths, with every
 * character counted as 10 pixels wide.
 */
#include "pluginhost/internal/CHostPainter.h"

#include <gtest/gtest.h>

namespace {

TEST(CHostPainterTest, WrapsAtBlanksAndLineFeedsWithFixedCharacterWidths)
{
    struct Case
    {
        std::string strText;
        std::int32_t nWidth; // characters 10 wide
        std::vector<std::string> vecLines;
    };
    // With 10-pixel characters a width of 90 holds nine, so "Hello big" fills it and "world" goes
    // down. A word wider than the line stays whole, runs of blanks shrink to one, and width 0 puts
    // each word on its own line.
    const Case cases[] = {
        {"", 100, {}},
        {"Hello", 100, {"Hello"}},
        {"Hello big world", 90, {"Hello big", "world"}},
        {"Hello big world", 150, {"Hello big world"}},
        {"a  b", 100, {"a b"}},
        {"one\ntwo three", 60, {"one", "two", "three"}},
        {"unbreakable", 30, {"unbreakable"}},
        {"\n\n", 100, {"", ""}},
        {"ääh öh", 40, {"ääh", "öh"}}, // characters, not bytes
        {"x y", 0, {"x", "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qph::CHostPainter::WrapText(c.strText, c.nWidth, 10), c.vecLines) << c.strText << " at " << c.nWidth;
}

} // namespace
