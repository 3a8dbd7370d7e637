// A module of an interface version the host does not know.

#include "krsrc/pluginkit/CModuleInterface.h"

extern "C" const qpk::CModuleInterface* QuillmoorPluginModuleInterface()
{
    static qpk::CModuleInterface s_record;
    s_record.m_nInterfaceVersion = qpk::MODULE_INTERFACE_VERSION + 1;
    return &s_record;
}
