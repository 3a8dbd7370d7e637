// The module's one exported symbol; everything else in npQuillmoorPlayer.so stays hidden.

#include "src/plugin/projects/QuillmoorPlayer/PluginModule.h"

extern "C" const qpk::CModuleInterface* QuillmoorPluginModuleInterface()
{
    return &GetPluginModuleInterface();
}
