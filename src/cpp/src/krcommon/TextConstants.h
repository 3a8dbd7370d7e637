#pragma once
// Process-wide constant texts shared by the text values. They are compile-time constants, so
// they are ready before any static object or thread could read them.

#include "krcommon/CKRString.h"

#include <string_view>

inline constexpr std::string_view KR_TEXT_INT_MIN = "INT_MIN";
inline constexpr std::string_view KR_TEXT_INT_MAX = "INT_MAX";
inline constexpr std::string_view KR_TEXT_I64_MIN = "I64_MIN";
inline constexpr std::string_view KR_TEXT_I64_MAX = "I64_MAX";
inline constexpr std::string_view KR_TEXT_E = "E";
inline constexpr std::string_view KR_TEXT_PI = "PI";
inline constexpr std::string_view KR_TEXT_TRUE = "true";
inline constexpr std::string_view KR_TEXT_FALSE = "false";
// The characters a file name must not hold: / \ : * ? " < > |
inline constexpr std::string_view KR_TEXT_FILENAME_UNFRIENDLY = "/\\:*?\"<>|";

// An empty text for functions that hand out a reference.
const CKRString& KREmptyString();
