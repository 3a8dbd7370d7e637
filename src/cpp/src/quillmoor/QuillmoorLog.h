#pragma once
// The platform library's channels.

#include "krcommon/CLogger.h"
#include "krcommon/Verify.h"

extern CLogChannel QUILLMOOR; // "Quillmoor"
// The librarian program's own life: start, gateway creation, end.
extern CLogChannel CONTENT_LIBRARIAN; // "Content Librarian"
