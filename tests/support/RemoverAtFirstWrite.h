#pragma once
// A disk double that, at the first write through it, removes the leftover temporaries of a
// pattern in a folder first, as another writer starting just then would: a writer's temporary in
// progress must outlive that.

#include "krcommon/CFileReplacer.h"
#include "support/FaultyDisk.h"

#include <filesystem>
#include <string>

class RemoverAtFirstWrite : public FaultyDisk
{
public:
    RemoverAtFirstWrite(const std::filesystem::path& pathFolder, const char* szTempFormat)
        : m_pathFolder(pathFolder.native()), m_strTempFormat(szTempFormat)
    {
    }

    ssize_t WriteAt(int nFd, const void* pvData, std::size_t uiCount, off_t offset) override
    {
        if (!m_bRemoved)
        {
            m_bRemoved = true;
            CFileReplacer::RemoveStaleTemporaries(m_pathFolder, m_strTempFormat.c_str());
        }
        return FaultyDisk::WriteAt(nFd, pvData, uiCount, offset);
    }

private:
    krpath m_pathFolder;
    std::string m_strTempFormat;
    bool m_bRemoved = false;
};
