#pragma once
// The module's factory: one per process, asked for a plug-in object per embedded instance, and
// told when the module is first loaded and finally released.

#include "krsrc/pluginkit/CPluginObject.h"

#include <memory>
#include <string>

namespace qpk {

class CPluginFactoryBase
{
public:
    virtual ~CPluginFactoryBase() = default;

    // The object for an instance of this MIME type.
    virtual std::shared_ptr<CPluginObject> createPlugin(const std::string& strMimeType) = 0;
    // The module's process-wide start-up and clean-up.
    virtual void processStartUp() {}
    virtual void processCleanUp() {}
};

} // namespace qpk
