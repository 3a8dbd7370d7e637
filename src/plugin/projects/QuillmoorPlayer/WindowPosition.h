#pragma once
// Moves a plug-in window that a browser placed at a negative offset within its parent back to
// the parent's corner. True when the position needs no more attention; false when the check
// must be made again later (the window has no real parent yet).

#include "krsrc/pluginkit/CPluginWindow.h"

// Only a window of this class is ever moved.
extern const char* const SZ_MOVABLE_WINDOW_CLASS;

bool AttemptFixWindowPosition(qpk::CPluginWindow* pPluginWindow);
