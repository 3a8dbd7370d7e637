/*
 * Pins the player's version text and the rule IsPlayerVersionSupported applies to a required
 * version string.
 */
#include "src/plugin/projects/QuillmoorPlayer/PlayerVersion.h"

#include <gtest/gtest.h>

TEST(PlayerVersion, IsTheVersionTextOfThePlayer)
{
    EXPECT_EQ(GetPlayerVersionText(), "2.8.25.16");
}

TEST(PlayerVersion, IsSupportedWhenAtLeastTheRequiredVersion)
{
    struct Case
    {
        const char* szRequired;
        bool bSupported;
    };
    const Case aCases[] = {
        {"2.8.25.16", true},
        {"1.8.25.16", true},   {"3.8.25.16", false}, {"3", false},
        {"2.7.25.16", true},   {"2.9.25.16", false}, {"2.9", false},
        {"2.8.24.16", true},   {"2.8.26.16", false}, {"2.8.100", false},
        {"2.8.25.15", true},   {"2.8.25.17", false},
        {"2.8", true},         {"2", true},          {"2.8.25", true},
        {"2.8.25.16.0", false}, {"2.8.25.16.1", false},
        {"", true},
        {"beta", true},        {"2.beta", true},     {"2.8.25.rc1", true},
        {"02.008.25.16", true}, {"2.8.25.016", true},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(IsPlayerVersionSupported(c.szRequired), c.bSupported) << '"' << c.szRequired << '"';
}
