#pragma once
// A disk double for fault and crash tests. Installed while it lives, it passes every call to the
// real disk, but fails the Nth call of a kind with a chosen errno, or crashes at the Nth change of
// any kind: that call and every later change fail with EIO until DropUnsynced() takes the files
// back to what the disk would hold after the crash.
//
// The crash model, kept small: a file goes back to its content at its last sync (empty when it
// was never synced); a file created, or renamed to a new name, since its folder's last sync goes
// away; a rename over an existing name, a removal and a new folder last at once, as a
// journalling file system keeps them. Only files touched while the double is installed are
// followed; anything written around the disk (a mapped window) is caught at the next sync.

#include "krcommon/platform/Disk.h"

#include <map>
#include <string>

class FaultyDisk : public IDisk
{
public:
    enum Kind
    {
        CREATE, // Open with O_CREAT or O_TRUNC
        WRITE,
        TRUNCATE,
        SYNC,
        RENAME,
        REMOVE,
        MAKE_DIR,
        KIND_COUNT
    };

    FaultyDisk();
    ~FaultyDisk() override;
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    // The nNth call (from 1) of the kind fails with nErrno.
    void FailNth(Kind eKind, int nNth, int nErrno);
    // The nNth change (from 1) of any kind is where the system crashes.
    void CrashAt(int nNth);
    bool HasCrashed() const { return m_bCrashed; }
    // What a crash leaves, as the model above says; then the disk works again and follows anew.
    void DropUnsynced();

    int Open(const char* szPath, int nFlags, mode_t mode) override;
    // The *At calls count as their path calls do, and reach the file through the descriptor.
    int OpenAt(int nDirFd, const char* szDirPath, const char* szName, int nFlags, mode_t mode) override;
    ssize_t WriteAt(int nFd, const void* pvData, std::size_t uiCount, off_t offset) override;
    int Truncate(int nFd, off_t size) override;
    int Sync(int nFd) override;
    int Close(int nFd) override;
    int Rename(const char* szFrom, const char* szTo) override;
    int Remove(const char* szPath) override;
    int MakeDir(const char* szPath, mode_t mode) override;
    int RemoveAt(int nDirFd, const char* szDirPath, const char* szName) override;
    int MakeDirAt(int nDirFd, const char* szDirPath, const char* szName, mode_t mode) override;
    Clock::time_point Now() override;
    int ReadBootClock(std::int64_t* pnMilliseconds) override;

private:
    struct File
    {
        std::string strSynced;
        bool bNameLasts = false;
    };

    // True (errno set) when this change is to fail.
    bool Fails(Kind eKind);
    // The file's entry, made on first sight from what the disk holds before the change.
    File& Follow(const std::string& strPath);
    std::string PathOf(int nFd) const;

    IDisk* m_pPrevious = nullptr;
    std::map<std::string, File> m_mapFiles;
    std::map<int, std::string> m_mapOpen;
    int m_aCalls[KIND_COUNT] = {};
    int m_aFailAt[KIND_COUNT] = {};
    int m_aErrno[KIND_COUNT] = {};
    int m_nChanges = 0;
    int m_nCrashAt = 0;
    bool m_bCrashed = false;
};
