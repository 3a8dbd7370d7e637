#pragma once
// What a host tells a plug-in object about its window and its streams. One record serves every
// event; each event fills the fields its type names.

#include <cstddef>
#include <cstdint>

namespace qpk {

enum EEventType
{
    // Window events.
    EVENT_MOUSE_DOWN = 0,
    EVENT_MOUSE_UP,
    EVENT_MOUSE_MOVE,
    // The object was joined to a window or a stream (as its event sink), or left it.
    EVENT_ATTACHED,
    EVENT_DETACHED,
    EVENT_RESIZED,
    EVENT_REFRESH, // paint now
    EVENT_CLIP_CHANGED,
    EVENT_FOCUS_CHANGED,
    // Stream events, in the order a stream sends them: attached, created, opened (or failed to
    // open), data arrived for each piece, completed, destroyed, detached.
    EVENT_STREAM_CREATED,
    EVENT_STREAM_DESTROYED,
    EVENT_STREAM_FAILED_TO_OPEN,
    EVENT_STREAM_OPENED,
    EVENT_STREAM_DATA_ARRIVED,
    EVENT_STREAM_COMPLETED,
};

enum ESourceType
{
    SOURCE_PLUGIN_WINDOW = 0,
    SOURCE_BROWSER_STREAM,
};

struct CPluginEvent
{
    EEventType m_eType = EVENT_REFRESH;

    // Mouse events: the position in the window and the button (0 left, 1 middle, 2 right).
    std::int32_t m_nX = 0;
    std::int32_t m_nY = 0;
    std::int32_t m_nButton = 0;

    // Focus changed: whether the window now has the focus.
    bool m_bFocused = false;

    // Data arrived: the piece, its length and its position in the stream. The stream gives
    // its total length (CBrowserStream::getLength). The bytes live only during the call.
    const char* m_pData = nullptr;
    std::size_t m_nLength = 0;
    std::uint64_t m_nPosition = 0;
};

} // namespace qpk
