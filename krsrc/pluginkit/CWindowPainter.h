#pragma once
// Painting into a plug-in window: a font, a background fill and word-wrapped text. A plug-in
// object paints when its window sends a refresh.

#include "krsrc/pluginkit/CWindowGeometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qpk {

// A font the host made; only its painter uses it.
class CPainterFont
{
public:
    virtual ~CPainterFont() = default;
};

class CWindowPainter
{
public:
    static constexpr std::int32_t FONT_WEIGHT_NORMAL = 400;
    static constexpr std::int32_t FONT_WEIGHT_BOLD = 700;

    virtual ~CWindowPainter() = default;

    // Starts painting the window; false when it cannot be painted now.
    virtual bool beginPaint() = 0;
    // Ends what beginPaint started; nothing when it was not started.
    virtual void endPaint() = 0;

    // The host's proportional font of this height in pixels and weight; empty when it cannot be
    // made. Made before or while painting.
    virtual std::shared_ptr<CPainterFont> createFont(std::int32_t nHeight, std::int32_t nWeight) = 0;
    // Later text uses this font; false when it cannot be used.
    virtual bool selectFont(const std::shared_ptr<CPainterFont>& spFont) = 0;

    // Fills the rectangle with the background colour.
    virtual void fillRect(const CWindowRect& rect) = 0;
    // The width and height the text takes when word-wrapped at nWidth.
    virtual bool measureText(const std::string& strText, std::int32_t nWidth, CWindowSize& rSize) = 0;
    // Draws the text word-wrapped into the rectangle, left aligned, in the default colours.
    virtual bool drawText(const std::string& strText, const CWindowRect& rect) = 0;
};

} // namespace qpk
