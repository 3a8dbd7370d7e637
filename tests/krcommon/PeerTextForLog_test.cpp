/*
 * Checks that PeerTextForLog writes CR, LF and tab as backslash escapes, and every other byte
 * below 0x20 plus 0x7F as \x with two uppercase hex digits. All other bytes are copied unchanged,
 * including backslashes and bytes above 0x7F. Embedded NULs are handled because inputs carry their
 * length.
 */
#include "krcommon/PeerTextForLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PeerTextForLog, EscapesControlCharactersAndKeepsEveryOtherByte)
{
    struct Case
    {
        std::string strText;
        std::string strExpected;
    };
    const Case aCases[] = {
        {"", ""},
        {"NOT_STORED", "NOT_STORED"},
        {"a\nb", "a\\nb"},
        {"a\r\n", "a\\r\\n"},
        {"a\tb", "a\\tb"},
        {"\x1b[2Jgone", "\\x1B[2Jgone"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        // The blank, a backslash, the last printable character and bytes above 0x7F stay.
        {" \\n~", " \\n~"},
        {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},
    };
    for (const Case& rCase : aCases)
        EXPECT_EQ(rCase.strExpected, PeerTextForLog(rCase.strText)) << rCase.strExpected;
}

} // namespace
