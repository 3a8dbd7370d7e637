#pragma once
// The module side of the host layer: the load and unload sequence around the module's factory,
// as a module's entry point fills its record with it. Called on the plug-in thread.

#include "krsrc/pluginkit/CPluginFactoryBase.h"

#include <memory>
#include <string>

namespace qpk {

class CPluginModule
{
public:
    // Not loaded to loaded: kit logging started, then the factory's start-up.
    static void startUp(CPluginFactoryBase& rFactory);
    // Loaded to not loaded: the factory's clean-up, then kit logging stopped.
    static void cleanUp(CPluginFactoryBase& rFactory);
    static bool isLoaded();

    // The factory's object for the MIME type.
    static std::shared_ptr<CPluginObject> createPlugin(CPluginFactoryBase& rFactory, const std::string& strMimeType);
};

} // namespace qpk
