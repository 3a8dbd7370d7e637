#pragma once
// The debugger output: standard error, one write per call so whole lines never interleave.

void OutputDebugText(const char* szText);
