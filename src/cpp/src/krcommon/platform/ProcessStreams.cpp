#include "krcommon/platform/ProcessStreams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void PrepareProcessStreams()
{
    // A log line that cannot be written is dropped; programs we launch get the default back.
    ::signal(SIGPIPE, SIG_IGN);
    for (const int nFd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    {
        if (::fcntl(nFd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // It lands on the lowest free number, this one: those below it are open by now.
        if (::open("/dev/null", O_RDWR) < 0)
            return;
    }
}
