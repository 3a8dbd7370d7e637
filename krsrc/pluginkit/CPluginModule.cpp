/*
 * Keeps the loaded flag that lets startUp and cleanUp act once per load and unload, and orders the
 * kit log around the factory's own start-up and clean-up.
 */
#include "krsrc/pluginkit/CPluginModule.h"

#include "krsrc/pluginkit/CKitLog.h"

namespace qpk {

namespace {

constexpr const char* SZ_SOURCE = "Module";

bool s_bLoaded = false;

} // namespace

void CPluginModule::startUp(CPluginFactoryBase& rFactory)
{
    if (s_bLoaded)
        return;
    // Logging starts before the factory's start-up, so that start-up can write. The flag is set
    // only after it returns.
    CKitLog::startLogging();
    rFactory.processStartUp();
    s_bLoaded = true;
    QPK_LOG_INFO(SZ_SOURCE, "Module loaded");
}

void CPluginModule::cleanUp(CPluginFactoryBase& rFactory)
{
    if (!s_bLoaded)
        return;
    QPK_LOG_INFO(SZ_SOURCE, "Module unloading");
    rFactory.processCleanUp();
    CKitLog::stopLogging();
    s_bLoaded = false;
}

bool CPluginModule::isLoaded()
{
    return s_bLoaded;
}

std::shared_ptr<CPluginObject> CPluginModule::createPlugin(CPluginFactoryBase& rFactory, const std::string& strMimeType)
{
    QPK_LOG_INFO(SZ_SOURCE, "Creating a plug-in object for '" + strMimeType + "'");
    return rFactory.createPlugin(strMimeType);
}

} // namespace qpk
