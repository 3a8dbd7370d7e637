#pragma once
// Repaints the pocket's window when the game client's state changes. It runs on the gateway's
// receive thread, so it keeps the window weakly and forgets it when the window is detached:
// no change after the detach touches the window.

#include "krsrc/pluginkit/CPluginWindow.h"
#include "quillmoor/plugin/CGameClientGateway.h"

#include <memory>
#include <mutex>

class CGameClientObserver : public CGameClientGateway::CObserver
{
public:
    // The window must be held by a shared pointer, as hosts hold their windows.
    explicit CGameClientObserver(qpk::CPluginWindow& rWindow);

    // Asks the window to repaint and, until that has settled it, to fix its position.
    bool OnStateChanged(CGameClientGateway* pGateway, GAME_CLIENT_STATE eState) override;
    // The window is detached; no later change uses it. Plug-in thread.
    void ForgetWindow();

private:
    std::mutex m_mutex; // the window is used and forgotten under it
    std::weak_ptr<qpk::CEventSource> m_wpWindow;
    bool m_bWindowPositionFixed = false; // receive thread only
};
