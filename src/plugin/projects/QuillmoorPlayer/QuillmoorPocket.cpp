/*
 * Implements the game plug-in object as two independent halves that meet in
 * AttemptGameClientStart. The stream half appends the descriptor bytes from the "data" URL to
 * m_strQpdData, up to MAX_QPD_BYTES, and sets m_bQpdComplete when a non-empty stream ends. The
 * window half records m_pWindow and its size. Whichever half finishes second starts the gateway,
 * and the first one just returns. After that, resizes and full-screen changes go to the gateway,
 * and refreshes paint the status text. The observer and the gateway are made together and kept
 * until the object is destroyed.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"

#include "quillmoor/plugin/CGameClientGateway.h"
#include "src/plugin/projects/QuillmoorPlayer/CGameClientObserver.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocketAPI.h"
#include "src/plugin/projects/QuillmoorPlayer/WindowPosition.h"

#include <string>

// Window events go to member handlers. Six stream lifecycle events are mapped through the generic
// form. Only data and completion have handlers of their own.
QuillmoorPocket::QuillmoorPocket()
{
    mapEvent(qpk::EVENT_ATTACHED, &QuillmoorPocket::onWindowAttached);
    mapEvent(qpk::EVENT_DETACHED, &QuillmoorPocket::onWindowDetached);
    mapEvent(qpk::EVENT_RESIZED, &QuillmoorPocket::onWindowResized);
    mapEvent(qpk::EVENT_REFRESH, &QuillmoorPocket::onWindowRefresh);
    mapEvent(qpk::EVENT_CLIP_CHANGED, &QuillmoorPocket::onWindowClipChanged);
    mapEvent(qpk::EVENT_FOCUS_CHANGED, &QuillmoorPocket::onWindowFocusChanged);
    for (qpk::EEventType eType : {qpk::EVENT_ATTACHED, qpk::EVENT_DETACHED, qpk::EVENT_STREAM_CREATED,
                                  qpk::EVENT_STREAM_DESTROYED, qpk::EVENT_STREAM_FAILED_TO_OPEN, qpk::EVENT_STREAM_OPENED})
        mapEvent(eType, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_STREAM_DATA_ARRIVED, &QuillmoorPocket::onStreamDataArrived);
    mapEvent(qpk::EVENT_STREAM_COMPLETED, &QuillmoorPocket::onStreamCompleted);
}

QuillmoorPocket::~QuillmoorPocket()
{
    // Then the members go: dropping the gateway sends quit and joins its thread.
    releaseScripting();
}

// The scripting object holds a weak pointer, so it can outlive this object. It then finds nothing
// to lock.
std::shared_ptr<qpk::CScriptObject> QuillmoorPocket::createScriptObject()
{
    std::weak_ptr<QuillmoorPocket> wpThis = std::static_pointer_cast<QuillmoorPocket>(weak_from_this().lock());
    return std::make_shared<QuillmoorPocketAPI>(wpThis, getHost());
}

// The flag is stored first, so a start that has not happened yet picks it up. With a gateway, the
// current m_width and m_height go out with it.
bool QuillmoorPocket::SetFullscreen(bool bIsFullscreen)
{
    m_bFullscreen = bIsFullscreen;
    if (!m_spGameClientGateway)
        return true; // the flag goes out with the game's start
    if (KR_CALL_FAILED(m_spGameClientGateway->SetWindowSize(m_width, m_height, m_bFullscreen)))
        return false;
    return true;
}

// Initialize opens the descriptor stream before the window is recorded. A second attach finds a
// stream already open, so it fails before UpdateResolution.
bool QuillmoorPocket::onWindowAttached(const qpk::CPluginEvent&, qpk::CPluginWindow& rWindow)
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Attaching window");
    if (KR_CALL_FAILED(Initialize()))
        return false;
    qpk::CPluginWindow* pWindow = &rWindow;
    if (KR_CALL_FAILED(UpdateResolution(pWindow)))
        return false;
    return true;
}

bool QuillmoorPocket::onWindowDetached(const qpk::CPluginEvent&, qpk::CPluginWindow&)
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Detaching window");
    // Clearing this stops sizing and painting through a window that may be gone. The next
    // UpdateResolution then takes its window as a new first one.
    m_pWindow = nullptr;
    // The game keeps running; its state changes no longer reach this window.
    if (m_spGameClientObserver)
        m_spGameClientObserver->ForgetWindow();
    return false;
}

bool QuillmoorPocket::onWindowResized(const qpk::CPluginEvent&, qpk::CPluginWindow& rWindow)
{
    qpk::CPluginWindow* pWindow = &rWindow;
    if (KR_CALL_FAILED(UpdateResolution(pWindow)))
        return false;
    return true;
}

// The paint result is discarded, so a refresh is always reported as handled.
bool QuillmoorPocket::onWindowRefresh(const qpk::CPluginEvent&, qpk::CPluginWindow& rWindow)
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Refreshing window");
    qpk::CPluginWindow* pWindow = &rWindow;
    static_cast<void>(KR_CALL_FAILED(PaintStatusText(pWindow)));
    return true;
}

bool QuillmoorPocket::onWindowClipChanged(const qpk::CPluginEvent&, qpk::CPluginWindow&)
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Clip changed!");
    return true;
}

bool QuillmoorPocket::onWindowFocusChanged(const qpk::CPluginEvent&, qpk::CPluginWindow&)
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Focus changed!");
    return true;
}

// The check against an existing stream means the stream is opened once per object. Later requests
// come only through RequestQdpFile.
bool QuillmoorPocket::Initialize()
{
    if (KR_IS_FALSE(m_spBrowserStream == 0))
        return false;
    if (KR_CALL_FAILED(RequestQdpFile()))
        return false;
    return true;
}

// Reads the "data" parameter as the URL and opens a stream with this object as its receiver.
// Without a host, the stream stays empty and the creation check fails. A re-request after an empty
// completion replaces m_spBrowserStream.
bool QuillmoorPocket::RequestQdpFile()
{
    std::string strUrl;
    std::string strError;
    if (!getParam("data").toText(strUrl, strError))
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR, "Caught exception: %s", strError.c_str());
        return false;
    }
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Requesting QPD file from URL: %s", strUrl.c_str());
    std::shared_ptr<qpk::CBrowserStream> spBrowserStream;
    if (const std::shared_ptr<qpk::CBrowserHost>& spHost = getHost())
        spBrowserStream = spHost->openStream(strUrl, weak_from_this().lock(), true, false, QPD_STREAM_BUFFER_SIZE);
    if (KR_CREATION_FAILED(spBrowserStream))
        return false;
    m_spBrowserStream = spBrowserStream;
    return true;
}

// Data that comes after the text is complete, or after a refusal, is dropped. A null data pointer
// counts as zero bytes.
bool QuillmoorPocket::onStreamDataArrived(const qpk::CPluginEvent& event, qpk::CBrowserStream& rStream)
{
    if (m_bQpdComplete)
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "We've already parsed a stream, ignoring this one...");
        return false;
    }
    if (m_bQpdRefused)
        return false;
    // Refused as soon as the stream says or shows it is too long, before its bytes are kept.
    const std::size_t nData = event.m_pData != nullptr ? event.m_nLength : 0;
    // The limit is checked by subtraction, so the sum never overflows. This holds because the kept
    // size never exceeds MAX_QPD_BYTES. For example, with 100 bytes kept, a chunk of MAX_QPD_BYTES
    // - 99 bytes is refused. A declared stream length over the limit is refused at its first
    // chunk.
    if (rStream.getLength() > MAX_QPD_BYTES || nData > MAX_QPD_BYTES - m_strQpdData.size())
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR, "QPD stream is over the limit of %zu bytes; refusing it",
               MAX_QPD_BYTES);
        m_bQpdRefused = true;
        // The partial text is dropped, so nothing short or oversized can ever reach the game
        // start.
        m_strQpdData = CKRString();
        rStream.close();
        return false;
    }
    if (nData > 0)
        m_strQpdData.append(event.m_pData, nData);
    return true;
}

// A refused stream never counts as complete, so no game starts from it.
bool QuillmoorPocket::onStreamCompleted(const qpk::CPluginEvent&, qpk::CBrowserStream&)
{
    if (m_bQpdComplete)
        return true;
    if (m_bQpdRefused)
        return false;
    // Starting from a counter of 0, the re-requests raise it to 1, 2 and 3. At 3 the check stops,
    // so at most four streams are asked for in all.
    if (KR_IS_FALSE(m_strQpdData.length() > 0))
    {
        // A server that keeps answering with nothing must not keep the object asking.
        if (m_nEmptyQpdRequests >= MAX_EMPTY_QPD_REQUESTS)
            return false;
        ++m_nEmptyQpdRequests;
        if (KR_CALL_FAILED(RequestQdpFile()))
            return false;
        return true;
    }
    // The flag must be set before the call, which tests it.
    m_bQpdComplete = true;
    static_cast<void>(KR_CALL_FAILED(AttemptGameClientStart()));
    return true;
}

// Three cases. The first window is recorded and a start is attempted. The same window again only
// updates the size, and passes it to the gateway if one exists. A different window while one is
// held is refused. Fixing the window position is retried on each call until it succeeds.
bool QuillmoorPocket::UpdateResolution(qpk::CPluginWindow* pWindow)
{
    if (KR_HANDED_IN_NULL(pWindow))
        return false;
    if (KR_IS_FALSE(m_pWindow == 0 || m_pWindow == pWindow))
        return false;
    // A success is remembered, so the fix is not attempted again.
    if (!m_bWindowPositionFixed)
        m_bWindowPositionFixed = AttemptFixWindowPosition(pWindow);
    m_width = pWindow->getWidth();
    m_height = pWindow->getHeight();
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Updating resolution to %dx%d", m_width, m_height);
    if (m_pWindow != nullptr)
    {
        if (!m_spGameClientGateway)
            return true;
        if (KR_CALL_FAILED(m_spGameClientGateway->SetWindowSize(m_width, m_height, m_bFullscreen)))
            return false;
        return true;
    }
    m_pWindow = pWindow;
    if (KR_CALL_FAILED(AttemptGameClientStart()))
        return false;
    return true;
}

// Returns true when a half is still missing. The gateway is made only once, and the check against
// an existing one enforces that.
bool QuillmoorPocket::AttemptGameClientStart()
{
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Attempting game client start.");
    if (m_pWindow == nullptr || !m_bQpdComplete)
        return true; // the start waits for the other half
    if (KR_IS_FALSE(m_spGameClientGateway == 0))
        return false;
    const std::uint32_t nWindowHandle = m_pWindow->getHandle();
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "HWND: 0x%08X", nWindowHandle);
    // The observer refers to the window, so a detach must call ForgetWindow on it.
    std::shared_ptr<CGameClientObserver> spObserver = std::make_shared<CGameClientObserver>(*m_pWindow);
    std::shared_ptr<CGameClientGateway> spGameClientGateway =
        CGameClientGateway::Create(m_width, m_height, m_bFullscreen, nWindowHandle, spObserver, m_strQpdData);
    if (KR_CREATION_FAILED(spGameClientGateway))
        return false;
    // The new gateway is dropped if its class size check fails. Nothing is stored, so the object
    // looks as if no start had happened.
    if (KR_IS_FALSE(spGameClientGateway->ValidateClassSize()))
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR, "GameClientGateway class discrepancy!!");
        return false;
    }
    // The members are set only after every check passes. GetGameClientGateway stays empty on any
    // failure.
    m_spGameClientObserver = spObserver;
    m_spGameClientGateway = spGameClientGateway;
    return true;
}
