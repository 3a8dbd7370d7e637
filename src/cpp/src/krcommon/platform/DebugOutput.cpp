#include "krcommon/platform/DebugOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

void OutputDebugText(const char* szText)
{
    if (szText == nullptr)
        return;
    const char* p = szText;
    std::size_t nLeft = std::strlen(szText);
    while (nLeft > 0)
    {
        const ssize_t nWritten = ::write(STDERR_FILENO, p, nLeft);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return;
        p += nWritten;
        nLeft -= static_cast<std::size_t>(nWritten);
    }
}
