#pragma once
// The real disk, in force under every call while the object lives: the base of the doubles that
// change a few calls and pass the rest to the disk.

#include "krcommon/platform/Disk.h"

class CInstalledRealDisk : public CRealDisk
{
public:
    CInstalledRealDisk() : m_pPrevious(SetDisk(this)) {}
    ~CInstalledRealDisk() override { SetDisk(m_pPrevious); }
    CInstalledRealDisk(const CInstalledRealDisk&) = delete;
    CInstalledRealDisk& operator=(const CInstalledRealDisk&) = delete;

private:
    IDisk* m_pPrevious;
};
