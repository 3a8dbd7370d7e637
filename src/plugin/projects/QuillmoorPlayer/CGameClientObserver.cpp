/*
 * Keeps the window weakly. Each state change locks it under the mutex, asks it to repaint and
 * retries the position fix until that succeeds.
 */
#include "src/plugin/projects/QuillmoorPlayer/CGameClientObserver.h"

#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/WindowPosition.h"

CGameClientObserver::CGameClientObserver(qpk::CPluginWindow& rWindow) : m_wpWindow(rWindow.weak_from_this())
{
}

bool CGameClientObserver::OnStateChanged(CGameClientGateway*, GAME_CLIENT_STATE)
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "!!!!! State changed !!!!!");
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Done under the mutex, so ForgetWindow cannot drop the window while this call still uses it.
    const std::shared_ptr<qpk::CPluginWindow> spWindow = std::static_pointer_cast<qpk::CPluginWindow>(m_wpWindow.lock());
    if (KR_IS_NULL(spWindow))
        return false;
    // The host delivers the refresh on the plug-in thread, and only while the window is attached.
    spWindow->invalidate();
    if (!m_bWindowPositionFixed)
        m_bWindowPositionFixed = AttemptFixWindowPosition(spWindow.get());
    return true;
}

void CGameClientObserver::ForgetWindow()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wpWindow.reset();
}
