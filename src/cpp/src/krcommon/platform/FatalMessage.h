#pragma once
// The fatal message box: a line on standard error and in the fatal-error log. It never blocks.

void ShowFatalMessage(const char* szCaption, const char* szText);
