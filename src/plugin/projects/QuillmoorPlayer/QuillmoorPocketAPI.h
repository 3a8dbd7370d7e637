#pragma once
// The pocket object's scripting object: the player-version pair and the full-screen requests.
// It can outlive its plug-in object; its methods then answer false.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include <memory>
#include <string>

class QuillmoorPocket;

class QuillmoorPocketAPI : public qpk::CScriptObject
{
public:
    QuillmoorPocketAPI(std::weak_ptr<QuillmoorPocket> wpPlugin, std::shared_ptr<qpk::CBrowserHost> spHost);

    bool isPlayerVersionSupported(const std::string& strRequired);
    std::string getPlayerVersion();
    bool makeFullscreen();
    bool setFullscreen(bool bIsFullscreen);

private:
    std::weak_ptr<QuillmoorPocket> m_wpPlugin;
    std::shared_ptr<qpk::CBrowserHost> m_spHost;
};
