#pragma once
// The channels of the common library.

#include "krcommon/CLogChannel.h"

extern CLogChannel UNNAMED_CHANNEL; // "", the logger's own complaints
extern CLogChannel VERIFY;          // "Verification", failed checks
extern CLogChannel KRCOMMON;        // "KR Common"
extern CLogChannel TOBBLEXML;       // "Tobble XML System"
extern CLogChannel QUILLMOOR_EXTENSION; // "Quillmoor Extension", lines forwarded from game extensions

// For code in headers that must not name the channel object directly.
CLogChannel& GetKRCommonLogChannel();
