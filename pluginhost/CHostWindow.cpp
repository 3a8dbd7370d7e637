/*
 * A headless window handed to a plug-in object. It keeps a screen rectangle, forwards attach,
 * detach, resize and refresh as events to a weakly held sink, and stores the paint records its
 * painters add through record. The rectangle and records are guarded by m_mutex, so other threads
 * may read the size or call invalidate. invalidate posts the refresh to the plug-in thread instead
 * of sending it directly. send drops every event while the window is not attached.
 */
#include "pluginhost/internal/CHostWindow.h"

#include "pluginhost/internal/CHostPainter.h"

#include "krsrc/pluginkit/CKitLog.h"

namespace qph {

CHostWindow::CHostWindow(std::uint32_t nHandle, std::int32_t nWidth, std::int32_t nHeight,
                         std::weak_ptr<CPluginThread> wpThread)
    : m_nHandle(nHandle), m_wpThread(std::move(wpThread))
{
    // Only right and bottom come from the size; left and top keep CWindowRect's defaults.
    m_rect.m_nRight = nWidth;
    m_rect.m_nBottom = nHeight;
}

std::int32_t CHostWindow::getWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rect.m_nRight - m_rect.m_nLeft;
}

std::int32_t CHostWindow::getHeight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rect.m_nBottom - m_rect.m_nTop;
}

void CHostWindow::invalidate()
{
    std::shared_ptr<CPluginThread> spThread = m_wpThread.lock();
    if (!spThread)
        return;
    // The window may be gone by the time the refresh runs.
    std::weak_ptr<CHostWindow> wpWindow = std::static_pointer_cast<CHostWindow>(shared_from_this());
    // If the plug-in thread is already gone, no refresh is queued.
    spThread->post([wpWindow] {
        if (std::shared_ptr<CHostWindow> spWindow = wpWindow.lock())
            spWindow->deliverRefresh();
    });
}

std::string CHostWindow::getClassName() const
{
    return "QuillmoorHostWindow";
}

bool CHostWindow::getScreenRect(qpk::CWindowRect& rRect) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rRect = m_rect;
    return true;
}

// Translates by the window's own corner: point (50,30) in a window at left 10, top 20 becomes
// (40,10). Any other handle fails.
bool CHostWindow::screenToClient(std::uint32_t nWindowHandle, qpk::CWindowPoint& rPoint) const
{
    if (nWindowHandle == PAGE_HANDLE || nWindowHandle == DESKTOP_HANDLE)
        return true; // both lie at the screen's origin
    if (nWindowHandle != m_nHandle)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    rPoint.m_nX -= m_rect.m_nLeft;
    rPoint.m_nY -= m_rect.m_nTop;
    return true;
}

bool CHostWindow::move(std::int32_t nX, std::int32_t nY, std::int32_t nWidth, std::int32_t nHeight, bool bRepaint)
{
    // Negative sizes are refused. move(5,5,100,50) otherwise gives the rect 5,5,105,55.
    if (nWidth < 0 || nHeight < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rect = qpk::CWindowRect {nX, nY, nX + nWidth, nY + nHeight};
    }
    if (bRepaint)
        invalidate();
    return true;
}

std::unique_ptr<qpk::CWindowPainter> CHostWindow::createPainter()
{
    return std::make_unique<CHostPainter>(std::static_pointer_cast<CHostWindow>(shared_from_this()));
}

void CHostWindow::attachTo(const std::shared_ptr<qpk::CEventSink>& spSink)
{
    // The sink and flag are set before the event, so send's attached check passes. Clearing the
    // records makes them cover only the time since the latest attach.
    m_wpSink = spSink;
    m_bAttached.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecRecords.clear();
    }
    send(qpk::EVENT_ATTACHED);
}

void CHostWindow::detach()
{
    if (!m_bAttached.load())
        return;
    // Sent before the flag is cleared, because send drops events once detached. A second detach
    // returns at once.
    send(qpk::EVENT_DETACHED);
    m_bAttached.store(false);
    m_wpSink.reset();
}

void CHostWindow::resize(std::int32_t nWidth, std::int32_t nHeight)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keeps the top-left corner and moves only the right and bottom edges.
        m_rect.m_nRight = m_rect.m_nLeft + nWidth;
        m_rect.m_nBottom = m_rect.m_nTop + nHeight;
    }
    send(qpk::EVENT_RESIZED);
}

void CHostWindow::deliverRefresh()
{
    send(qpk::EVENT_REFRESH);
}

bool CHostWindow::send(qpk::EEventType eType)
{
    if (!m_bAttached.load())
        return false;
    std::shared_ptr<qpk::CEventSink> spSink = m_wpSink.lock();
    if (!spSink)
        return false;
    qpk::CPluginEvent event;
    event.m_eType = eType;
    return spSink->handleEvent(event, *this);
}

void CHostWindow::record(const CPaintRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecRecords.push_back(record);
}

std::vector<CPaintRecord> CHostWindow::getPaintRecords() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers read it without holding the lock.
    return m_vecRecords;
}

} // namespace qph
