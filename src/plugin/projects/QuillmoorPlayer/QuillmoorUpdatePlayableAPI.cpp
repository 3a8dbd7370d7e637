/*
 * Answers the update object's page calls by forwarding them to its plug-in object. Each method
 * locks the weak pointer for the length of the call, so the plug-in object cannot be destroyed
 * mid-call, and answers false or 0 once it has gone. The byte counts come from copies of the last
 * petition status, narrowed to 32 bits. The progress is worked out from the same copies. The
 * version methods need no plug-in object at all.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayableAPI.h"

#include "quillmoor/model/CChangeProgress.h"
#include "quillmoor/protocol/CChangeCost.h"
#include "src/plugin/projects/QuillmoorPlayer/PlayerVersion.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"

namespace {

// The page sees 32-bit counts: the low half of each.
std::uint32_t Low32(std::uint64_t uCount)
{
    // The cast keeps the count modulo 2^32: 5 GiB, which is 5368709120 bytes, becomes 1073741824.
    return static_cast<std::uint32_t>(uCount);
}

} // namespace

QuillmoorUpdatePlayableAPI::QuillmoorUpdatePlayableAPI(std::weak_ptr<QuillmoorUpdatePlayable> wpPlugin,
                                                       std::shared_ptr<qpk::CBrowserHost> spHost)
    : m_wpPlugin(std::move(wpPlugin)), m_spHost(std::move(spHost))
{
    // The names given here are the ones the page calls, and each is bound to the member of the
    // same name.
    registerMethod("isPlayerVersionSupported", &QuillmoorUpdatePlayableAPI::isPlayerVersionSupported);
    registerMethod("getPlayerVersion", &QuillmoorUpdatePlayableAPI::getPlayerVersion);
    registerMethod("isReady", &QuillmoorUpdatePlayableAPI::isReady);
    registerMethod("shouldUpdate", &QuillmoorUpdatePlayableAPI::shouldUpdate);
    registerMethod("startUpdating", &QuillmoorUpdatePlayableAPI::startUpdating);
    registerMethod("getProgress", &QuillmoorUpdatePlayableAPI::getProgress);
    registerMethod("getBytesToDownload", &QuillmoorUpdatePlayableAPI::getBytesToDownload);
    registerMethod("getBytesDownloaded", &QuillmoorUpdatePlayableAPI::getBytesDownloaded);
    registerMethod("getBytesToInstall", &QuillmoorUpdatePlayableAPI::getBytesToInstall);
    registerMethod("getBytesInstalled", &QuillmoorUpdatePlayableAPI::getBytesInstalled);
    registerMethod("hasFinished", &QuillmoorUpdatePlayableAPI::hasFinished);
    registerMethod("hasErrors", &QuillmoorUpdatePlayableAPI::hasErrors);
}

bool QuillmoorUpdatePlayableAPI::isPlayerVersionSupported(std::string strRequired)
{
    // This is answered from the player's own version, so it works even after the plug-in object is
    // gone.
    return IsPlayerVersionSupported(strRequired);
}

std::string QuillmoorUpdatePlayableAPI::getPlayerVersion()
{
    return GetPlayerVersionText();
}

bool QuillmoorUpdatePlayableAPI::isReady()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return false;
    return spPlugin->IsReady();
}

bool QuillmoorUpdatePlayableAPI::shouldUpdate()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return false;
    return spPlugin->ShouldUpdate();
}

bool QuillmoorUpdatePlayableAPI::startUpdating()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_WARN,
               "Plugin instance doesn't exist yet but will start updating when it does.");
        return false;
    }
    // The page learns only whether the plug-in object accepted the request, not whether the
    // install has begun.
    if (KR_CALL_FAILED(spPlugin->StartUpdate()))
        return false;
    return true;
}

std::uint32_t QuillmoorUpdatePlayableAPI::getProgress()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return 0;
    // Until the descriptor is parsed and a status has arrived there are no counts to read, so
    // progress is 0.
    if (!spPlugin->IsReady())
        return 0;
    // A finished plan reads 100 whatever its counts, so the page sees the end even when the done
    // bytes and the cost bytes disagree.
    if (spPlugin->HasFinished())
        return 100;
    CChangeCost objCost;
    CChangeProgress objProgress;
    spPlugin->GetChangeCost(objCost);
    spPlugin->GetChangeProgress(objProgress);
    // Downloading, installing and uninstalling all count toward the total. A cost of 200 + 300 + 0
    // = 500 bytes with 250 done gives 250 * 100 / 500 = 50.
    const std::uint64_t uCost = objCost.m_uBytesToDownload + objCost.m_uBytesToInstall + objCost.m_uBytesToUninstall;
    const std::uint64_t uDone =
        objProgress.m_uBytesDownloaded + objProgress.m_uBytesInstalled + objProgress.m_uBytesUninstalled;
    // A plan with nothing to move would divide by zero, so it reads as 0 rather than 100 until it
    // is marked finished.
    if (uCost == 0)
        return 0;
    return Low32(uDone * 100 / uCost);
}

std::uint32_t QuillmoorUpdatePlayableAPI::getBytesToDownload()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return 0;
    // Unlike getProgress, this does not wait for IsReady: it reports whatever the copied status
    // holds.
    CChangeCost objCost;
    spPlugin->GetChangeCost(objCost);
    return Low32(objCost.m_uBytesToDownload);
}

std::uint32_t QuillmoorUpdatePlayableAPI::getBytesDownloaded()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return 0;
    CChangeProgress objProgress;
    spPlugin->GetChangeProgress(objProgress);
    return Low32(objProgress.m_uBytesDownloaded);
}

std::uint32_t QuillmoorUpdatePlayableAPI::getBytesToInstall()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return 0;
    CChangeCost objCost;
    spPlugin->GetChangeCost(objCost);
    return Low32(objCost.m_uBytesToInstall);
}

std::uint32_t QuillmoorUpdatePlayableAPI::getBytesInstalled()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return 0;
    CChangeProgress objProgress;
    spPlugin->GetChangeProgress(objProgress);
    return Low32(objProgress.m_uBytesInstalled);
}

bool QuillmoorUpdatePlayableAPI::hasFinished()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return false;
    return spPlugin->HasFinished();
}

bool QuillmoorUpdatePlayableAPI::hasErrors()
{
    const std::shared_ptr<QuillmoorUpdatePlayable> spPlugin = m_wpPlugin.lock();
    if (KR_IS_NULL(spPlugin))
        return false;
    return spPlugin->HasErrors();
}
