#pragma once
// The headless painter: records fills and texts in its window, measuring with fixed metrics
// (a character is half the font height wide, a line as high as the font) so tests know where
// each word lands.

#include "krsrc/pluginkit/CWindowPainter.h"

#include <memory>
#include <string>
#include <vector>

namespace qph {

class CHostWindow;

class CHostPainter : public qpk::CWindowPainter
{
public:
    explicit CHostPainter(std::shared_ptr<CHostWindow> spWindow);
    ~CHostPainter() override;

    // False when the window is no longer attached or painting has begun already.
    bool beginPaint() override;
    void endPaint() override;
    // Empty for a height below 1.
    std::shared_ptr<qpk::CPainterFont> createFont(std::int32_t nHeight, std::int32_t nWeight) override;
    // False for a font another painter's host made.
    bool selectFont(const std::shared_ptr<qpk::CPainterFont>& spFont) override;
    // Recorded only while painting.
    void fillRect(const qpk::CWindowRect& rect) override;
    bool measureText(const std::string& strText, std::int32_t nWidth, qpk::CWindowSize& rSize) override;
    // False when not painting.
    bool drawText(const std::string& strText, const qpk::CWindowRect& rect) override;

    // The lines of the text word-wrapped at nWidth pixels with characters nCharWidth wide: words
    // break at blanks and line feeds; a word wider than the line stands alone on its line.
    static std::vector<std::string> WrapText(const std::string& strText, std::int32_t nWidth, std::int32_t nCharWidth);
    // Characters (UTF-8 code points) of the text.
    static std::int32_t CountCharacters(const std::string& strText);

private:
    std::shared_ptr<CHostWindow> m_spWindow;
    bool m_bPainting = false;
    std::int32_t m_nFontHeight;
    std::int32_t m_nFontWeight;
};

} // namespace qph
