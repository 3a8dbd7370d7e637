#pragma once
// What a program of ours sets up first in main, so that what its starter left behind changes
// nothing: standard streams closed by the starter are /dev/null, and a stream whose reader has
// gone is a failed write rather than the end of the program.

// Ignores SIGPIPE and opens /dev/null in place of each of standard input, output and error that
// is not open. Called before anything opens a descriptor, which would otherwise take their numbers
// and receive the log lines.
void PrepareProcessStreams();
