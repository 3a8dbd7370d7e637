// The pocket's status text and its painting, centred in the window.

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"

#include "quillmoor/plugin/CGCMsg_PocketFailed.h"
#include "quillmoor/plugin/CGameClientGateway.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/WindowPosition.h"

#include <string>

namespace {

// The client state the paint shows while the game's content is being updated.
constexpr std::int32_t STATE_UPDATING = 4;

} // namespace

// Uses the page's "loading_text" parameter when it is present and converts to text. Otherwise it
// uses the fixed default.
CKRString QuillmoorPocket::GetLoadingText() const
{
    std::string strText;
    std::string strError;
    const qpk::CHostValue loadingText = getParam("loading_text");
    if (!loadingText.isEmpty() && loadingText.toText(strText, strError))
        return CKRString(std::string_view(strText));
    return CKRString("Loading game.  Please wait...");
}

// Any state not listed gives the unknown-state text. A non-zero fail code adds a second line. For
// example, state STARTED with code 5 gives "Game started.", then "\r\nError 5 : " and the name the
// failure message gives for code 5.
CKRString QuillmoorPocket::GetStatusText(std::int32_t nClientState, std::int32_t nFailCode) const
{
    CKRString strStatus;
    switch (nClientState)
    {
    case GAME_CLIENT_STATE_NONE:
    case GAME_CLIENT_STATE_STARTING:
        strStatus = GetLoadingText();
        break;
    case GAME_CLIENT_STATE_STARTED:
        strStatus = "Game started.";
        break;
    case GAME_CLIENT_STATE_FAILED:
        strStatus = "Game failed to start.";
        break;
    case STATE_UPDATING:
        strStatus = "Game content is currently being updated.";
        break;
    default:
        strStatus = "Game is in an unknown state.";
        break;
    }
    if (nFailCode != 0)
        strStatus = CKRString::FormatString("%s\r\nError %d : %s", strStatus.c_str(), nFailCode,
                                            CGCMsg_PocketFailed::GetFailCodeName(nFailCode));
    return strStatus;
}

// Each painter, font, handle and begin step must succeed. After beginPaint, every exit calls
// endPaint first.
bool QuillmoorPocket::PaintStatusText(qpk::CPluginWindow* pWindow)
{
    if (KR_HANDED_IN_NULL(pWindow))
        return false;
    if (!m_bWindowPositionFixed)
        m_bWindowPositionFixed = AttemptFixWindowPosition(pWindow);

    // Made for this paint alone, so no font outlives it.
    const std::unique_ptr<qpk::CWindowPainter> spPainter = pWindow->createPainter();
    if (KR_CREATION_FAILED(spPainter))
        return false;
    const std::shared_ptr<qpk::CPainterFont> spFont =
        spPainter->createFont(STATUS_FONT_HEIGHT, qpk::CWindowPainter::FONT_WEIGHT_NORMAL);
    if (KR_CREATION_FAILED(spFont))
        return false;
    const std::uint32_t nWindowHandle = pWindow->getHandle();
    if (KR_IS_NULL(nWindowHandle))
        return false;
    if (KR_CALL_FAILED(spPainter->beginPaint()))
        return false;
    if (KR_CALL_FAILED(spPainter->selectFont(spFont)))
    {
        spPainter->endPaint();
        return true;
    }

    // With no gateway yet, the NONE state is used, which shows the loading text.
    std::int32_t nState = GAME_CLIENT_STATE_NONE;
    std::int32_t nFailCode = 0;
    if (m_spGameClientGateway)
    {
        nState = m_spGameClientGateway->GetClientState();
        nFailCode = m_spGameClientGateway->GetFailCode();
    }
    const std::string strText = GetStatusText(nState, nFailCode).ToStdString();

    const std::int32_t nWidth = pWindow->getWidth();
    const std::int32_t nHeight = pWindow->getHeight();
    // Clears the whole window before measuring, so old text never shows around the new text.
    spPainter->fillRect(qpk::CWindowRect {0, 0, nWidth, nHeight});
    qpk::CWindowSize sizeText;
    // Text is measured within the window width, so long text wraps to that width.
    if (KR_CALL_FAILED(spPainter->measureText(strText, nWidth, sizeText)))
    {
        spPainter->endPaint();
        return false;
    }
    qpk::CWindowRect rectText {0, 0, sizeText.m_nWidth, sizeText.m_nHeight};
    // Each axis is centred only when the text is smaller on it. For example, text 200x40 in a
    // 400x300 window is placed with its left at 100 and its top at 130. Text taller than the
    // window stays at top 0.
    if (sizeText.m_nHeight < nHeight)
    {
        const std::int32_t nDown = (nHeight - sizeText.m_nHeight) / 2;
        rectText.m_nTop += nDown;
        rectText.m_nBottom += nDown;
    }
    if (sizeText.m_nWidth < nWidth)
    {
        const std::int32_t nRight = (nWidth - sizeText.m_nWidth) / 2;
        rectText.m_nLeft += nRight;
        rectText.m_nRight += nRight;
    }
    // The result is held while endPaint runs, so the paint is closed even when drawing fails.
    const bool bDrawn = spPainter->drawText(strText, rectText);
    spPainter->endPaint();
    if (KR_CALL_FAILED(bDrawn))
        return false;
    return true;
}
