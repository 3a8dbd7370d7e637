#pragma once
// The scripting object of the fallback plug-in object: no methods of its own.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include <memory>

class QuillmoorPlayer;

class QuillmoorPlayerAPI : public qpk::CScriptObject
{
public:
    QuillmoorPlayerAPI(std::weak_ptr<QuillmoorPlayer> wpPlugin, std::shared_ptr<qpk::CBrowserHost> spHost);

private:
    std::weak_ptr<QuillmoorPlayer> m_wpPlugin;
    std::shared_ptr<qpk::CBrowserHost> m_spHost;
};
