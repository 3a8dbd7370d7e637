#include "krcommon/platform/DebugOutput.h"

#include "krcommon/platform/WriteWhole.h"

#include <cstring>
#include <unistd.h>

void OutputDebugText(const char* szText)
{
    if (szText == nullptr)
        return;
    // A line that cannot be written (standard error closed, or its reader gone) is dropped.
    static_cast<void>(WriteWhole(STDERR_FILENO, szText, std::strlen(szText)));
}
