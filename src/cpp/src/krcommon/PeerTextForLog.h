#pragma once
// Text that came from a peer (a server's reply, a client's message) as it may stand in a log
// line: its control characters escaped, so it can neither start a line of its own nor send
// terminal escape sequences to whoever reads the log.

#include <string>
#include <string_view>

// Line feed, carriage return and tab become "\n", "\r" and "\t"; every other byte below 0x20
// and 0x7F become "\xNN" (upper-case hexadecimal). Every other byte stays as it is.
std::string PeerTextForLog(std::string_view svText);
