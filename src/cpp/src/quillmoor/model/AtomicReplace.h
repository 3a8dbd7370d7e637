#pragma once
// Replacing a description file so that a crash leaves either the old or the new file: the
// finished temporary file is synced, then renamed over the old one in one step.

#include "krcommon/kr_fs.h"

// Syncs the temporary file, renames it over the target and syncs the folder. False after a
// logged line when a step fails; the temporary file then stays where it is.
bool ReplaceFileAtomically(const krpath& pathTemp, const krpath& pathTarget);
