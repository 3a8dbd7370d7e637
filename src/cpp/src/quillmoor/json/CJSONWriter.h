#pragma once
// Turns a JSON tree into text: members in their order, no blanks, numbers as "%.20g" writes them
// in the C locale, whatever locale the process has.

#include "quillmoor/json/CJSONValue.h"

#include <string>

class CJSONWriter
{
public:
    // Appends the text of the value to rStrText. Strings are written byte for byte with the
    // escapes JSON requires ('"', '\\' and the control characters); a number that is not
    // finite has no JSON form and is written as null.
    static void Write(const CJSONValue& value, std::string& rStrText);
    static void Write(const CJSONObject& rObject, std::string& rStrText);
    static void Write(const CJSONArray& rArray, std::string& rStrText);
    static void WriteNumber(double dValue, std::string& rStrText);
    static void WriteString(std::string_view strValue, std::string& rStrText);
};
