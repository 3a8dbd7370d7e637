#pragma once
// A text in the shape of a random (version 4) GUID, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" in
// upper-case hexadecimal, used to name a new save. Each call seeds a new generator with the
// current second, so calls within one second give the same text: a name, not a secret.

#include "krcommon/CKRString.h"

#include <cstdint>

CKRString GenerateGUID();

// The clock GenerateGUID reads (seconds since the epoch); null restores the system clock.
// For tests.
using GUIDClock = std::uint64_t (*)();
void SetGUIDClock(GUIDClock pfnClock);
