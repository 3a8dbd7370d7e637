#pragma once
// The record the module's entry point returns: this module's registration, its factory behind
// the host layer's load and unload, its kit log back end and the host's credential prompt.

#include "krsrc/pluginkit/CModuleInterface.h"

const qpk::CModuleInterface& GetPluginModuleInterface();
