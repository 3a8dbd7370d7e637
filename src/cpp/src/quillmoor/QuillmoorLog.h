#pragma once
// The platform library's channel.

#include "krcommon/CLogger.h"
#include "krcommon/Verify.h"

extern CLogChannel QUILLMOOR; // "Quillmoor"
