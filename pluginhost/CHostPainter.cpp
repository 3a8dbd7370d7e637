/*
 * Records fills and text on the window as CPaintRecords instead of drawing pixels, and measures
 * text with a fixed character width of half the font height. Fonts are plain height and weight
 * pairs, and selecting one changes what later text records carry. fillRect and drawText act only
 * between beginPaint and endPaint, while measureText works at any time.
 */
#include "pluginhost/internal/CHostPainter.h"

#include "pluginhost/internal/CHostWindow.h"

#include <algorithm>

namespace qph {

namespace {

class CHostFont : public qpk::CPainterFont
{
public:
    CHostFont(std::int32_t nHeight, std::int32_t nWeight) : m_nHeight(nHeight), m_nWeight(nWeight) {}
    const std::int32_t m_nHeight;
    const std::int32_t m_nWeight;
};

// Height 20 gives 10-pixel characters, and height 1 still gives 1.
std::int32_t CharWidth(std::int32_t nFontHeight)
{
    return std::max<std::int32_t>(1, nFontHeight / 2);
}

} // namespace

CHostPainter::CHostPainter(std::shared_ptr<CHostWindow> spWindow)
    : m_spWindow(std::move(spWindow)), m_nFontHeight(CPluginHost::DEFAULT_FONT_HEIGHT),
      m_nFontWeight(FONT_WEIGHT_NORMAL)
{
}

CHostPainter::~CHostPainter()
{
    // Ends an unfinished paint on destruction.
    endPaint();
}

bool CHostPainter::beginPaint()
{
    // A nested begin is refused, as is painting a window no longer attached.
    if (m_bPainting || !m_spWindow->isAttached())
        return false;
    m_bPainting = true;
    return true;
}

void CHostPainter::endPaint()
{
    m_bPainting = false;
}

std::shared_ptr<qpk::CPainterFont> CHostPainter::createFont(std::int32_t nHeight, std::int32_t nWeight)
{
    // Weight is not checked; only a height below 1 is refused.
    if (nHeight < 1)
        return {};
    return std::make_shared<CHostFont>(nHeight, nWeight);
}

bool CHostPainter::selectFont(const std::shared_ptr<qpk::CPainterFont>& spFont)
{
    // Only fonts made by this painter type are taken; any other CPainterFont is refused.
    const auto* pFont = dynamic_cast<const CHostFont*>(spFont.get());
    if (pFont == nullptr)
        return false;
    m_nFontHeight = pFont->m_nHeight;
    m_nFontWeight = pFont->m_nWeight;
    return true;
}

void CHostPainter::fillRect(const qpk::CWindowRect& rect)
{
    if (!m_bPainting)
        return;
    CPaintRecord record;
    record.m_eKind = CPaintRecord::PAINT_FILL;
    record.m_rect = rect;
    m_spWindow->record(record);
}

bool CHostPainter::measureText(const std::string& strText, std::int32_t nWidth, qpk::CWindowSize& rSize)
{
    const std::int32_t nCharWidth = CharWidth(m_nFontHeight);
    const std::vector<std::string> vecLines = WrapText(strText, nWidth, nCharWidth);
    std::int32_t nWidest = 0;
    for (const std::string& strLine : vecLines)
        nWidest = std::max(nWidest, CountCharacters(strLine) * nCharWidth);
    rSize.m_nWidth = nWidest;
    // Example: at font height 20, "one two three" at width 50 allows 5 characters per line, wraps
    // to three lines and measures 50 by 60.
    rSize.m_nHeight = static_cast<std::int32_t>(vecLines.size()) * m_nFontHeight;
    return true;
}

bool CHostPainter::drawText(const std::string& strText, const qpk::CWindowRect& rect)
{
    if (!m_bPainting)
        return false;
    CPaintRecord record;
    record.m_eKind = CPaintRecord::PAINT_TEXT;
    record.m_strText = strText;
    record.m_rect = rect;
    record.m_nFontHeight = m_nFontHeight;
    record.m_nFontWeight = m_nFontWeight;
    m_spWindow->record(record);
    return true;
}

std::vector<std::string> CHostPainter::WrapText(const std::string& strText, std::int32_t nWidth, std::int32_t nCharWidth)
{
    std::vector<std::string> vecLines;
    // At least one character per line, even at a width below one character; a word longer than a
    // line still goes whole onto a line of its own.
    const std::int32_t nPerLine = std::max<std::int32_t>(1, nWidth / std::max<std::int32_t>(1, nCharWidth));
    std::size_t nStart = 0;
    while (nStart <= strText.size() && !strText.empty())
    {
        // One paragraph up to the next line feed.
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine;
        std::size_t nWord = nStart;
        bool bAny = false;
        while (nWord < nEnd)
        {
            if (strText[nWord] == ' ')
            {
                ++nWord;
                continue;
            }
            std::size_t nWordEnd = strText.find(' ', nWord);
            if (nWordEnd == std::string::npos || nWordEnd > nEnd)
                nWordEnd = nEnd;
            const std::string strWord = strText.substr(nWord, nWordEnd - nWord);
            if (!strLine.empty() && CountCharacters(strLine) + 1 + CountCharacters(strWord) > nPerLine)
            {
                vecLines.push_back(strLine);
                strLine.clear();
            }
            strLine += (strLine.empty() ? "" : " ") + strWord;
            bAny = true;
            nWord = nWordEnd;
        }
        // A paragraph gives a line when it has a word, ends in a line feed, or held only spaces:
        // "a\n" gives one line, "\n" one empty line, and empty text none.
        if (bAny || nEnd < strText.size() || nStart < nEnd)
            vecLines.push_back(strLine);
        if (nEnd >= strText.size())
            break;
        nStart = nEnd + 1;
    }
    return vecLines;
}

std::int32_t CHostPainter::CountCharacters(const std::string& strText)
{
    std::int32_t nCount = 0;
    for (const char c : strText)
    {
        // Skips UTF-8 continuation bytes (10xxxxxx), so each code point counts once: "é" counts as
        // 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++nCount;
    }
    return nCount;
}

} // namespace qph
