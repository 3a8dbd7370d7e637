/*
 * Writes in a loop, moving past each partial write; a write that returns zero, or fails once the
 * EINTR retries stop, ends the loop with false.
 */
#include "krcommon/platform/WriteWhole.h"

#include "krcommon/platform/RetryOnEintr.h"

#include <cerrno>
#include <unistd.h>

bool WriteWhole(int nFd, const char* pText, std::size_t nLength)
{
    while (nLength > 0)
    {
        const ssize_t nWritten = RetryOnEintr([&] { return ::write(nFd, pText, nLength); });
        if (nWritten <= 0)
            return false;
        pText += nWritten;
        nLength -= static_cast<std::size_t>(nWritten);
    }
    return true;
}
