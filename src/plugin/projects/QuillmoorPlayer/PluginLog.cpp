/*
 * Defines the plug-in's log channel with the name and level the header declares.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"

CLogChannel QUILLMOOR_PLAYER_PLUGIN("Quillmoor Player Plugin", 7);
