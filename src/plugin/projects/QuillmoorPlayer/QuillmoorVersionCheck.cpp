/*
 * Sets up the version check plug-in object. It asks the host for its window's mouse, attach and
 * detach events, and gives the page a scripting object made from the host alone.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheck.h"

#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheckAPI.h"

QuillmoorVersionCheck::QuillmoorVersionCheck()
{
    mapEvent(qpk::EVENT_MOUSE_DOWN, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_MOUSE_UP, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_MOUSE_MOVE, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_ATTACHED, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_DETACHED, qpk::SOURCE_PLUGIN_WINDOW, false);
}

QuillmoorVersionCheck::~QuillmoorVersionCheck()
{
    releaseScripting();
}

std::shared_ptr<qpk::CScriptObject> QuillmoorVersionCheck::createScriptObject()
{
    // The scripting object needs nothing of this object, so it serves the page after it is gone.
    std::shared_ptr<qpk::CScriptObject> spScriptObject = std::make_shared<QuillmoorVersionCheckAPI>(getHost());
    // If the scripting object could not be made, the page is left without one and the base class
    // gets null.
    if (KR_CREATION_FAILED(spScriptObject))
        return nullptr;
    return spScriptObject;
}
