#include "quillmoor/pocket/GenerateGUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

std::uint64_t g_uiSeconds = 0;

std::uint64_t TestClock()
{
    return g_uiSeconds;
}

// Each test sets the second it wants; the system clock comes back at the end.
class GenerateGUIDTest : public testing::Test
{
protected:
    void SetUp() override { SetGUIDClock(&TestClock); }
    void TearDown() override { SetGUIDClock(nullptr); }

    static std::string At(std::uint64_t uiSeconds)
    {
        g_uiSeconds = uiSeconds;
        return GenerateGUID().ToStdString();
    }
};

} // namespace

TEST_F(GenerateGUIDTest, ShapeVersionAndVariant)
{
    // Upper-case digits, zero-padded groups 8-4-4-4-12, version 4, variant 8 to B.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<char> setVariants;
    std::set<std::string> setTexts;
    for (std::uint64_t uiSeconds = 1700000000; uiSeconds < 1700002000; ++uiSeconds)
    {
        const std::string strGUID = At(uiSeconds);
        ASSERT_TRUE(std::regex_match(strGUID, shape)) << strGUID;
        setVariants.insert(strGUID[19]);
        setTexts.insert(strGUID);
    }
    EXPECT_EQ(setVariants.size(), 4u);
    EXPECT_EQ(setTexts.size(), 2000u); // every second its own text
    SetGUIDClock(nullptr);
    EXPECT_TRUE(std::regex_match(GenerateGUID().ToStdString(), shape));
}

TEST_F(GenerateGUIDTest, OneSecondOneText)
{
    EXPECT_EQ(At(1700000000), At(1700000000));
    EXPECT_NE(At(1700000000), At(1700000001));
    // The seed is the second's low 32 bits modulo 2^31 - 1, 0 becoming 1.
    EXPECT_EQ(At(0), At(1));
    EXPECT_EQ(At(2147483647), At(1));
    EXPECT_EQ(At((std::uint64_t(1) << 32) + 5), At(5));
    // A fixed second gives a fixed text, the draws being Boost.Random's.
    EXPECT_EQ(At(1000000000), "77CF2DCC-5142-4347-B835-69C20DAA2FD3");
}
