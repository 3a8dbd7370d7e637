#pragma once
// Starting a program of the system: posix_spawn with an argument vector, never a shell. No
// descriptor beyond standard input, output and error is passed on, and the program starts with
// no signal blocked and every signal at its default, whatever the host set up. A detached
// thread waits for each child, so none is left a zombie and no SIGCHLD handler is needed in a
// host process; a child whose thread cannot be made is reaped at a later launch once it has ended.

#include "krcommon/CKRString.h"

#include <vector>

// Starts the program with the arguments after its own path, in the caller's environment and
// folder; bNewSession puts it in a session of its own. False with the system's error number
// in rnErrorCode when it could not be started.
bool LaunchProgram(const CKRString& strProgramPath, const std::vector<CKRString>& vecArguments, bool bNewSession,
                   int& rnErrorCode);
