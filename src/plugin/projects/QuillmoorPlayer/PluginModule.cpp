/*
 * Builds the record the host reads when it loads this module. The record points at the static
 * registration, at three free functions that pass start-up, clean-up and plug-in creation to the
 * factory singleton, at the log back end, and at a setter that installs the host's credential
 * prompt. GetPluginModuleInterface builds the record only once, through a function-local static.
 * Building it also points the kit's own log at the same back end, so that happens on the first
 * call alone.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginModule.h"

#include "krsrc/pluginkit/CKitLog.h"
#include "krsrc/pluginkit/CPluginModule.h"
#include "src/plugin/projects/QuillmoorPlayer/CHostCredentialPrompt.h"
#include "src/plugin/projects/QuillmoorPlayer/KitLogBackEnd.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"

namespace {

void StartUp()
{
    qpk::CPluginModule::startUp(*PluginFactory::GetInstance());
}

void CleanUp()
{
    qpk::CPluginModule::cleanUp(*PluginFactory::GetInstance());
}

// The factory picks the plug-in object class from the MIME type the host asks for.
std::shared_ptr<qpk::CPluginObject> CreatePlugin(const std::string& strMimeType)
{
    return qpk::CPluginModule::createPlugin(*PluginFactory::GetInstance(), strMimeType);
}

void SetHostCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spPrompt)
{
    CHostCredentialPrompt::Install(std::move(spPrompt));
}

qpk::CModuleInterface MakeInterface()
{
    // The host layer's own lines go where the record sends the host's.
    qpk::CKitLog::setBackEnd(&GetKitLogBackEnd());

    qpk::CModuleInterface record;
    // The host compares this against the version it expects before it uses any other field.
    record.m_nInterfaceVersion = qpk::MODULE_INTERFACE_VERSION;
    record.m_pRegistration = &GetPluginRegistration();
    record.m_pfStartUp = &StartUp;
    record.m_pfCleanUp = &CleanUp;
    record.m_pfCreatePlugin = &CreatePlugin;
    record.m_pLogBackEnd = &GetKitLogBackEnd();
    record.m_pfSetCredentialPrompt = &SetHostCredentialPrompt;
    return record;
}

} // namespace

const qpk::CModuleInterface& GetPluginModuleInterface()
{
    static const qpk::CModuleInterface s_record = MakeInterface();
    return s_record;
}
