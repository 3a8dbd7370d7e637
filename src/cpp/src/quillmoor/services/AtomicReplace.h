#pragma once
// Replacing a description file so that a crash leaves either the old or the new file: the
// finished temporary file is synced, then renamed over the old one in one step.

#include "krcommon/kr_fs.h"

// How often a temporary name is drawn again when the one drawn is taken.
constexpr int TEMP_NAME_ATTEMPTS = 16;

// A temporary file in the folder named by szFormat (one "%lld") with a random number drawn
// from a generator seeded with the time in seconds; drawn again while the name is taken, so
// the writer's exclusive create fails only when every attempt collided.
krpath DrawTempFilePath(const krpath& pathFolder, const char* szFormat);

// Writes the file's data to disk; false after a logged line.
bool SyncFileToDisk(const krpath& pathFile);
// Makes a rename into the folder of the path last; a failure is only logged.
void SyncFolderOf(const krpath& path);

// Syncs the temporary file, renames it over the target and syncs the folder. False after a
// logged line when a step fails; the temporary file then stays where it is.
bool ReplaceFileAtomically(const krpath& pathTemp, const krpath& pathTarget);
