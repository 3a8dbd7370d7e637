#pragma once
// The real disk, full once a given number of bytes has been written through it; in force while
// it lives.

#include "support/InstalledRealDisk.h"

#include <algorithm>
#include <cerrno>

class CDiskFullAfter : public CInstalledRealDisk
{
public:
    explicit CDiskFullAfter(std::size_t uiRoom) : m_uiRoom(uiRoom) {}

    ssize_t WriteAt(int nFd, const void* pvData, std::size_t uiCount, off_t offset) override
    {
        const std::size_t uiNow = std::min(uiCount, m_uiRoom);
        if (uiNow > 0 && CRealDisk::WriteAt(nFd, pvData, uiNow, offset) < 0)
            return -1;
        m_uiRoom -= uiNow;
        if (uiNow == uiCount)
            return static_cast<ssize_t>(uiCount);
        errno = ENOSPC;
        return -1;
    }

private:
    std::size_t m_uiRoom;
};
