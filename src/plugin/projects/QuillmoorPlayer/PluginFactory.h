#pragma once
// The module's factory: picks the plug-in object by MIME type, and runs the process-wide
// start-up and clean-up that the host layer calls on load and unload.

#include "krsrc/pluginkit/CPluginFactoryBase.h"

#include <memory>
#include <string>

class CLoggerImpl;

class PluginFactory : public qpk::CPluginFactoryBase
{
public:
    ~PluginFactory() override;

    // An exact match of the whole text picks the object; any other type gets the fallback
    // QuillmoorPlayer and one "Unexpected mimetype" line.
    std::shared_ptr<qpk::CPluginObject> createPlugin(const std::string& strMimeType) override;
    // The plug-in's settings, the process logger, its output to the debugger and standard
    // output, then the library. A library that fails to start is only logged.
    void processStartUp() override;
    // The reverse of start-up.
    void processCleanUp() override;

    // The one factory, made on the first call and kept until the module is unloaded.
    static std::shared_ptr<PluginFactory> GetInstance();
    // The logger start-up made; null when none.
    static CLoggerImpl* GetProcessLogger() { return ms_pProcessLogger; }

private:
    static CLoggerImpl* ms_pProcessLogger;
};
