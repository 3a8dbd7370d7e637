/*
 * Redirects a file descriptor into an unlinked temporary file from construction until Finish,
 * which restores the descriptor and reads the file back; the destructor calls Finish, so capture
 * ends with the object even when Finish was never called.
 */
#include "support/StreamCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StreamCapture::StreamCapture(int nFd) : m_nFd(nFd)
{
    // Flushes every stdio stream so output buffered before the capture reaches the real stream,
    // not the temporary file.
    std::fflush(nullptr);
    char szTemplate[] = "/tmp/qm-capture-XXXXXX";
    if (const char* szRoot = std::getenv("TMPDIR"))
    {
        std::string strPath = std::string(szRoot) + "/qm-capture-XXXXXX";
        m_nTempFd = ::mkstemp(strPath.data());
        if (m_nTempFd >= 0)
            ::unlink(strPath.c_str());
    }
    if (m_nTempFd < 0)
    {
        m_nTempFd = ::mkstemp(szTemplate);
        if (m_nTempFd >= 0)
            ::unlink(szTemplate);
    }
    m_nSavedFd = ::dup(m_nFd);
    ::dup2(m_nTempFd, m_nFd);
}

StreamCapture::~StreamCapture()
{
    Finish();
}

std::string StreamCapture::Finish()
{
    if (m_nSavedFd < 0)
        return m_strCaptured;
    std::fflush(nullptr);
    ::dup2(m_nSavedFd, m_nFd);
    ::close(m_nSavedFd);
    m_nSavedFd = -1;
    ::lseek(m_nTempFd, 0, SEEK_SET);
    char szBuffer[4096];
    ssize_t nRead;
    while ((nRead = ::read(m_nTempFd, szBuffer, sizeof(szBuffer))) > 0)
        m_strCaptured.append(szBuffer, static_cast<std::size_t>(nRead));
    ::close(m_nTempFd);
    m_nTempFd = -1;
    return m_strCaptured;
}
