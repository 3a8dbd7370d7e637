#pragma once
// The player's version as the page's scripts see it, and the check of a version a page needs.

#include <string>

// "2.8.25.16": the version the scripting objects report, and the module's file and product version.
extern const char* const PLAYER_VERSION_TEXT;

// The player's version text, as read back from the version built from it.
std::string GetPlayerVersionText();
// Whether the player's version is at least the required one, under the version ordering (numbers
// compare numerically, a text component before any number, the shorter version first).
bool IsPlayerVersionSupported(const std::string& strRequired);
