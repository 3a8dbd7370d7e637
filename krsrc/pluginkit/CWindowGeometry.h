#pragma once
// Points, sizes and rectangles in pixels, as windows and painters use them.

#include <cstdint>

namespace qpk {

struct CWindowPoint
{
    std::int32_t m_nX = 0;
    std::int32_t m_nY = 0;
};

struct CWindowSize
{
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
};

// Right and bottom lie just outside.
struct CWindowRect
{
    std::int32_t m_nLeft = 0;
    std::int32_t m_nTop = 0;
    std::int32_t m_nRight = 0;
    std::int32_t m_nBottom = 0;

    bool operator==(const CWindowRect&) const = default;
};

} // namespace qpk
