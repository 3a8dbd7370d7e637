#include "krcommon/CFolderDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool CFolderDescriptor::OpenAt(int nDirFd, const char* szName)
{
    int nFd;
    do
        nFd = ::openat(nDirFd, szName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (nFd < 0 && errno == EINTR);
    const int nErrno = errno;
    Close();
    m_nFd = nFd;
    errno = nErrno;
    return m_nFd >= 0;
}

bool CFolderDescriptor::Descend(const char* szName)
{
    return m_nFd >= 0 && OpenAt(m_nFd, szName);
}

void CFolderDescriptor::Close()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}
