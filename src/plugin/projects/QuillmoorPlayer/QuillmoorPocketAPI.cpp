/*
 * Registers four script methods by name. The two version methods answer from the player version
 * alone. The two full-screen methods lock the weak plug-in pointer and pass the request to
 * SetFullscreen, answering false when the plug-in is gone or refuses.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocketAPI.h"

#include "src/plugin/projects/QuillmoorPlayer/PlayerVersion.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"

QuillmoorPocketAPI::QuillmoorPocketAPI(std::weak_ptr<QuillmoorPocket> wpPlugin, std::shared_ptr<qpk::CBrowserHost> spHost)
    : m_wpPlugin(std::move(wpPlugin)), m_spHost(std::move(spHost))
{
    registerMethod("isPlayerVersionSupported", &QuillmoorPocketAPI::isPlayerVersionSupported);
    registerMethod("getPlayerVersion", &QuillmoorPocketAPI::getPlayerVersion);
    registerMethod("makeFullscreen", &QuillmoorPocketAPI::makeFullscreen);
    registerMethod("setFullscreen", &QuillmoorPocketAPI::setFullscreen);
}

bool QuillmoorPocketAPI::isPlayerVersionSupported(const std::string& strRequired)
{
    return IsPlayerVersionSupported(strRequired);
}

std::string QuillmoorPocketAPI::getPlayerVersion()
{
    return GetPlayerVersionText();
}

// The same as setFullscreen(true).
bool QuillmoorPocketAPI::makeFullscreen()
{
    // The locked pointer keeps the plug-in alive for the rest of the call.
    const std::shared_ptr<QuillmoorPocket> pPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(pPlugin))
        return false;
    if (KR_CALL_FAILED(pPlugin->SetFullscreen(true)))
        return false;
    return true;
}

bool QuillmoorPocketAPI::setFullscreen(bool bIsFullscreen)
{
    const std::shared_ptr<QuillmoorPocket> pPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(pPlugin))
        return false;
    if (KR_CALL_FAILED(pPlugin->SetFullscreen(bIsFullscreen)))
        return false;
    return true;
}
