#pragma once
// The plug-in object for "application/x-quillmoor-game": it streams the page's pocket
// descriptor (the "data" parameter) as text, and once the text is whole and the window known it
// starts the game client through a game-client gateway, passes window size and full-screen
// changes on, and paints the game's start-up state into its window.

#include "krcommon/CKRString.h"
#include "krsrc/pluginkit/CPluginObject.h"
#include "quillmoor/json/CJSONReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CGameClientGateway;
class CGameClientObserver;

class QuillmoorPocket : public qpk::CPluginObject
{
public:
    // The browser's buffer for the descriptor stream.
    static constexpr std::size_t QPD_STREAM_BUFFER_SIZE = 131072;
    // A descriptor stream that completes empty is requested again at most this often.
    static constexpr int MAX_EMPTY_QPD_REQUESTS = 3;
    // The longest descriptor taken. It goes whole into one start_pocket message, and the links
    // take messages only up to the JSON reader's limit; a descriptor is a few hundred bytes.
    static constexpr std::size_t MAX_QPD_BYTES = JSON_MAX_REQUEST_BYTES;
    static constexpr std::int32_t STATUS_FONT_HEIGHT = 30;

    QuillmoorPocket();
    ~QuillmoorPocket() override;

    // Stores the flag; with the game running, sends the current size with it.
    bool SetFullscreen(bool bIsFullscreen);

    // The text the window shows for a client state (the loading text before a gateway exists)
    // and, for a non-zero fail code, a second line naming it.
    CKRString GetStatusText(std::int32_t nClientState, std::int32_t nFailCode) const;

    // Empty until the game is started.
    const std::shared_ptr<CGameClientGateway>& GetGameClientGateway() const { return m_spGameClientGateway; }

protected:
    std::shared_ptr<qpk::CScriptObject> createScriptObject() override;

private:
    bool onWindowAttached(const qpk::CPluginEvent& event, qpk::CPluginWindow& rWindow);
    bool onWindowDetached(const qpk::CPluginEvent& event, qpk::CPluginWindow& rWindow);
    bool onWindowResized(const qpk::CPluginEvent& event, qpk::CPluginWindow& rWindow);
    bool onWindowRefresh(const qpk::CPluginEvent& event, qpk::CPluginWindow& rWindow);
    bool onWindowClipChanged(const qpk::CPluginEvent& event, qpk::CPluginWindow& rWindow);
    bool onWindowFocusChanged(const qpk::CPluginEvent& event, qpk::CPluginWindow& rWindow);
    bool onStreamDataArrived(const qpk::CPluginEvent& event, qpk::CBrowserStream& rStream);
    bool onStreamCompleted(const qpk::CPluginEvent& event, qpk::CBrowserStream& rStream);

    bool Initialize();
    bool RequestQdpFile();
    bool UpdateResolution(qpk::CPluginWindow* pWindow);
    bool AttemptGameClientStart();
    // QuillmoorPocket_Paint.cpp
    bool PaintStatusText(qpk::CPluginWindow* pWindow);
    CKRString GetLoadingText() const;

    std::shared_ptr<qpk::CBrowserStream> m_spBrowserStream;
    bool m_bQpdComplete = false;
    CKRString m_strQpdData; // the bytes as they came
    int m_nEmptyQpdRequests = 0;
    // The stream ran over MAX_QPD_BYTES: it was closed, its bytes dropped, and it is not
    // requested again.
    bool m_bQpdRefused = false;
    qpk::CPluginWindow* m_pWindow = nullptr; // not owned; cleared on detach
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    bool m_bFullscreen = false;
    bool m_bWindowPositionFixed = false;
    std::shared_ptr<CGameClientObserver> m_spGameClientObserver;
    std::shared_ptr<CGameClientGateway> m_spGameClientGateway;
};
