#pragma once
// The plug-in's own channel; its failed checks go to "Verification" as everywhere.

#include "krcommon/CLogger.h"
#include "krcommon/Verify.h"

extern CLogChannel QUILLMOOR_PLAYER_PLUGIN; // "Quillmoor Player Plugin", level 7
