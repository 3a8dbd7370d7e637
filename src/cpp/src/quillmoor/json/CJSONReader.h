#pragma once
// Parses the text of one librarian message: exactly one JSON object.

#include "quillmoor/json/CJSONValue.h"

#include <cstddef>
#include <string_view>

// The longest JSON text accepted; a librarian message is a few hundred bytes.
inline constexpr std::size_t JSON_MAX_REQUEST_BYTES = 1024 * 1024;
// The deepest nesting accepted; the tree is freed and written recursively.
inline constexpr std::size_t JSON_MAX_NESTING_DEPTH = 256;

class CJSONReader
{
public:
    // Fills rObject from the text, or throws CJSONException whose what() is the reason and
    // leaves rObject unchanged. Refused: malformed JSON, a top level that is not an object,
    // text after it, invalid UTF-8 in a string (U+FFFE and U+FFFF included), a member name
    // repeated in one object ("Duplicate object member token: " and the name), nesting
    // deeper than JSON_MAX_NESTING_DEPTH and text longer than JSON_MAX_REQUEST_BYTES.
    static void Read(std::string_view strText, CJSONObject& rObject);
};
