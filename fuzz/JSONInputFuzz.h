#pragma once
// The fuzz input read as the JSON object a reader of outside input is handed.

#include "quillmoor/json/CJSONReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace JSONInputFuzz {

// False when the bytes are not JSON text the reader takes.
inline bool Read(const std::uint8_t* pData, std::size_t nSize, CJSONObject& rObject)
{
    try
    {
        CJSONReader::Read(std::string_view(reinterpret_cast<const char*>(pData), nSize), rObject);
    }
    catch (const CJSONException&)
    {
        return false;
    }
    return true;
}

} // namespace JSONInputFuzz
