#pragma once
// Checks on names from outside that become parts of paths.

#include <string_view>

// True when the name is exactly one path component: not empty, not "." or "..", and without
// "/", "\", NUL or a control character. A product name must be one before it names a folder.
bool IsOnePathComponent(std::string_view svName);
