#pragma once
// The update object's scripting object: readiness, cost, progress, finished and errors of the
// content update, and the request to start it. Each method holds its plug-in object for the
// call; once that is gone the methods answer false or 0.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include <cstdint>
#include <memory>
#include <string>

class QuillmoorUpdatePlayable;

class QuillmoorUpdatePlayableAPI : public qpk::CScriptObject
{
public:
    QuillmoorUpdatePlayableAPI(std::weak_ptr<QuillmoorUpdatePlayable> wpPlugin, std::shared_ptr<qpk::CBrowserHost> spHost);

    bool isPlayerVersionSupported(std::string strRequired);
    std::string getPlayerVersion();
    bool isReady();
    bool shouldUpdate();
    bool startUpdating();
    // Percent of the cost's bytes done, truncated; not limited to 100.
    std::uint32_t getProgress();
    // The byte counts, modulo 2^32.
    std::uint32_t getBytesToDownload();
    std::uint32_t getBytesDownloaded();
    std::uint32_t getBytesToInstall();
    std::uint32_t getBytesInstalled();
    bool hasFinished();
    bool hasErrors();

private:
    std::weak_ptr<QuillmoorUpdatePlayable> m_wpPlugin;
    std::shared_ptr<qpk::CBrowserHost> m_spHost;
};
