#include "quillmoor/model/PathNames.h"

#include <algorithm>

// Tests whether an outside name is a single path component by rejecting empty and dot names,
// separators and control bytes.
bool IsOnePathComponent(std::string_view svName)
{
    if (svName.empty() || svName == "." || svName == "..")
        return false;
    return std::none_of(svName.begin(), svName.end(), [](char c) {
        // The cast keeps bytes of 0x80 and above, such as UTF-8 in names, from turning negative
        // and failing the < 0x20 test.
        const unsigned char uc = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || uc < 0x20 || uc == 0x7F;
    });
}
