/*
 * Stands in for the disk while it lives, counting each change so it can fail or crash it, and
 * keeps a record of each touched file: its content at the last sync and whether its name survives
 * a crash. Open, OpenAt, WriteAt, Truncate and Rename call Follow before passing the change on, so
 * a new record holds the file as it was. Sync refreshes the record, and a folder sync makes the
 * names in it last. DropUnsynced then rewrites or deletes the followed files from those records.
 * Calls that change nothing go straight to the previous disk.
 */
#include "support/FaultyDisk.h"

#include "support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// One spelling per file, so a folder's sync finds the files in it.
std::string Key(const char* szPath)
{
    // Normalizing makes "a/./b" and "a/b" one key; "dir/" has an empty filename, so the parent
    // step turns it into "dir".
    fs::path path = fs::absolute(szPath).lexically_normal();
    if (!path.has_filename() && path.has_parent_path())
        path = path.parent_path();
    return path.string();
}

std::string JoinedKey(const char* szDirPath, const char* szName)
{
    // The name is joined to the folder path so that the *At calls share keys with the path calls.
    return Key((fs::path(szDirPath) / szName).c_str());
}

} // namespace

// SetDisk installs this double and hands back the disk it replaced, which receives every passed-on
// call and is put back on destruction.
FaultyDisk::FaultyDisk() : m_pPrevious(SetDisk(this))
{
}

FaultyDisk::~FaultyDisk()
{
    SetDisk(m_pPrevious);
}

void FaultyDisk::FailNth(Kind eKind, int nNth, int nErrno)
{
    // Counts from now: after 3 WRITE calls, FailNth(WRITE, 2, ENOSPC) fails the 5th.
    m_aFailAt[eKind] = m_aCalls[eKind] + nNth;
    m_aErrno[eKind] = nErrno;
}

void FaultyDisk::CrashAt(int nNth)
{
    // Also relative: after 4 changes, CrashAt(1) crashes the 5th.
    m_nCrashAt = m_nChanges + nNth;
}

bool FaultyDisk::Fails(Kind eKind)
{
    ++m_aCalls[eKind];
    // Every kind adds to one change count, so the crash point is measured across all kinds.
    if (++m_nChanges == m_nCrashAt)
        m_bCrashed = true;
    // Once crashed, every later change fails with EIO, ahead of any FailNth setting.
    if (m_bCrashed)
    {
        errno = EIO;
        return true;
    }
    // m_aFailAt is 0 until FailNth sets it, and the first call already counts 1, so nothing fails
    // before it is set.
    if (m_aCalls[eKind] != m_aFailAt[eKind])
        return false;
    errno = m_aErrno[eKind];
    return true;
}

FaultyDisk::File& FaultyDisk::Follow(const std::string& strPath)
{
    const auto it = m_mapFiles.find(strPath);
    if (it != m_mapFiles.end())
        return it->second;
    std::error_code ec;
    File file;
    // A file not yet on disk starts with empty synced content and a name that does not last, so a
    // crash removes it.
    file.bNameLasts = fs::is_regular_file(strPath, ec);
    if (file.bNameLasts)
        file.strSynced = TempDir::ReadFile(strPath);
    return m_mapFiles.emplace(strPath, file).first->second;
}

std::string FaultyDisk::PathOf(int nFd) const
{
    const auto it = m_mapOpen.find(nFd);
    return it == m_mapOpen.end() ? std::string() : it->second;
}

int FaultyDisk::Open(const char* szPath, int nFlags, mode_t mode)
{
    // Only creating or truncating opens are changes; a plain open neither counts nor can fail.
    const bool bChanges = (nFlags & (O_CREAT | O_TRUNC)) != 0;
    if (bChanges && Fails(CREATE))
        return -1;
    const std::string strPath = Key(szPath);
    // Folders are never followed, so DropUnsynced never removes or rewrites one.
    if (bChanges && !fs::is_directory(strPath))
        Follow(strPath);
    const int nFd = m_pPrevious->Open(szPath, nFlags, mode);
    // The descriptor's path lets WriteAt, Truncate and Sync find the file's record.
    if (nFd >= 0)
        m_mapOpen[nFd] = strPath;
    return nFd;
}

int FaultyDisk::OpenAt(int nDirFd, const char* szDirPath, const char* szName, int nFlags, mode_t mode)
{
    const bool bChanges = (nFlags & (O_CREAT | O_TRUNC)) != 0;
    if (bChanges && Fails(CREATE))
        return -1;
    const std::string strPath = JoinedKey(szDirPath, szName);
    if (bChanges && !fs::is_directory(strPath))
        Follow(strPath);
    const int nFd = m_pPrevious->OpenAt(nDirFd, szDirPath, szName, nFlags, mode);
    if (nFd >= 0)
        m_mapOpen[nFd] = strPath;
    return nFd;
}

ssize_t FaultyDisk::WriteAt(int nFd, const void* pvData, std::size_t uiCount, off_t offset)
{
    if (Fails(WRITE))
        return -1;
    // Followed before the write, so a file seen for the first time keeps what the disk held before
    // this change.
    Follow(PathOf(nFd));
    return m_pPrevious->WriteAt(nFd, pvData, uiCount, offset);
}

int FaultyDisk::Truncate(int nFd, off_t size)
{
    if (Fails(TRUNCATE))
        return -1;
    Follow(PathOf(nFd));
    return m_pPrevious->Truncate(nFd, size);
}

int FaultyDisk::Sync(int nFd)
{
    if (Fails(SYNC))
        return -1;
    const int nResult = m_pPrevious->Sync(nFd);
    const std::string strPath = PathOf(nFd);
    // A failed sync or an unknown descriptor changes no record.
    if (nResult != 0 || strPath.empty())
        return nResult;
    // A folder sync makes the names of followed files directly in it last; a file sync stores what
    // the file now holds, read back from disk, so bytes written around the disk are caught too.
    if (fs::is_directory(strPath))
    {
        // The names in the folder last from now on.
        for (auto& [strFile, file] : m_mapFiles)
            if (fs::path(strFile).parent_path() == strPath)
                file.bNameLasts = true;
    }
    else
        Follow(strPath).strSynced = TempDir::ReadFile(strPath);
    return 0;
}

int FaultyDisk::Close(int nFd)
{
    // Descriptors are let go even after a crash, so a test leaks none.
    m_mapOpen.erase(nFd);
    return m_pPrevious->Close(nFd);
}

int FaultyDisk::Rename(const char* szFrom, const char* szTo)
{
    if (Fails(RENAME))
        return -1;
    const std::string strFrom = Key(szFrom);
    const std::string strTo = Key(szTo);
    // Checked before the rename, while the source still exists.
    const bool bFolder = fs::is_directory(strFrom);
    if (!bFolder)
    {
        // Both names are followed first, so an existing target's record is there to read below.
        Follow(strFrom);
        Follow(strTo);
    }
    const int nResult = m_pPrevious->Rename(szFrom, szTo);
    if (nResult != 0)
        return nResult;
    if (!bFolder)
    {
        File moved = m_mapFiles[strFrom];
        // The moved record keeps the source's synced content and lasts if either name lasted, so a
        // new file renamed over an existing one survives a crash.
        moved.bNameLasts = moved.bNameLasts || m_mapFiles[strTo].bNameLasts;
        m_mapFiles.erase(strFrom);
        m_mapFiles[strTo] = moved;
        return 0;
    }
    // A folder takes the files followed in it along.
    std::map<std::string, File> mapMoved;
    for (auto it = m_mapFiles.begin(); it != m_mapFiles.end();)
    {
        // The slash keeps "/t/ab" from matching a folder named "/t/a".
        if (it->first.starts_with(strFrom + "/"))
        {
            mapMoved[strTo + it->first.substr(strFrom.size())] = it->second;
            it = m_mapFiles.erase(it);
        }
        else
            ++it;
    }
    // merge leaves out any key already present, so an existing record at the target path is kept.
    m_mapFiles.merge(mapMoved);
    return 0;
}

int FaultyDisk::Remove(const char* szPath)
{
    if (Fails(REMOVE))
        return -1;
    const int nResult = m_pPrevious->Remove(szPath);
    // Only a successful removal stops following, after which DropUnsynced neither restores nor
    // deletes the file.
    if (nResult == 0)
        m_mapFiles.erase(Key(szPath));
    return nResult;
}

int FaultyDisk::MakeDir(const char* szPath, mode_t mode)
{
    if (Fails(MAKE_DIR))
        return -1;
    // New folders are not followed, so they survive a crash.
    return m_pPrevious->MakeDir(szPath, mode);
}

int FaultyDisk::RemoveAt(int nDirFd, const char* szDirPath, const char* szName)
{
    if (Fails(REMOVE))
        return -1;
    const int nResult = m_pPrevious->RemoveAt(nDirFd, szDirPath, szName);
    if (nResult == 0)
        m_mapFiles.erase(JoinedKey(szDirPath, szName));
    return nResult;
}

int FaultyDisk::MakeDirAt(int nDirFd, const char* szDirPath, const char* szName, mode_t mode)
{
    if (Fails(MAKE_DIR))
        return -1;
    return m_pPrevious->MakeDirAt(nDirFd, szDirPath, szName, mode);
}

IDisk::Clock::time_point FaultyDisk::Now()
{
    // Clock reads are not changes and never fail.
    return m_pPrevious->Now();
}

int FaultyDisk::ReadBootClock(std::int64_t* pnMilliseconds)
{
    return m_pPrevious->ReadBootClock(pnMilliseconds);
}

void FaultyDisk::DropUnsynced()
{
    for (const auto& [strPath, file] : m_mapFiles)
    {
        std::error_code ec;
        // A name that does not last is removed; a lasting file gets back its content from the last
        // sync or from first sight.
        if (!file.bNameLasts)
            fs::remove(strPath, ec);
        else if (fs::is_regular_file(strPath, ec))
            std::ofstream(strPath, std::ios::binary | std::ios::trunc) << file.strSynced;
    }
    // The records and crash state are cleared so the disk works again and follows anew; call
    // counts, change count and FailNth settings stay.
    m_mapFiles.clear();
    m_bCrashed = false;
    m_nCrashAt = 0;
}
