/*
 * Implements the fallback plug-in object. Its constructor maps mouse and attach/detach events from
 * the plug-in window through the generic form and binds no handler. Its scripting object gets a
 * weak pointer to it and the host.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPlayer.h"

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPlayerAPI.h"

QuillmoorPlayer::QuillmoorPlayer()
{
    mapEvent(qpk::EVENT_MOUSE_DOWN, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_MOUSE_UP, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_MOUSE_MOVE, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_ATTACHED, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_DETACHED, qpk::SOURCE_PLUGIN_WINDOW, false);
}

QuillmoorPlayer::~QuillmoorPlayer()
{
    releaseScripting();
}

std::shared_ptr<qpk::CScriptObject> QuillmoorPlayer::createScriptObject()
{
    // A weak pointer, so the scripting object never keeps this plug-in object alive.
    std::weak_ptr<QuillmoorPlayer> wpThis = std::static_pointer_cast<QuillmoorPlayer>(weak_from_this().lock());
    return std::make_shared<QuillmoorPlayerAPI>(wpThis, getHost());
}
