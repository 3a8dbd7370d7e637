#pragma once
// What the JSON layer throws: a value read as a kind it does not hold ("Bad cast"), or text
// the reader refuses (its what() is the reason). Callers catch it at their own edge.

#include <stdexcept>
#include <string>

class CJSONException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text of a wrong-kind read.
inline constexpr const char JSON_BAD_CAST[] = "Bad cast";
