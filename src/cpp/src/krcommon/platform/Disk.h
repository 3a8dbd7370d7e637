#pragma once
// The one seam between the system and the disk and clocks. Every change to the disk (create,
// exclusive create, write, truncate, sync, rename, remove, make folder) and every reading of a
// clock that decides a time-out or an order goes through the disk in force, so tests can put a
// double underneath that fails the Nth call of a kind, drops what was never synced the way a
// crash would, or moves a clock. Reads go straight to the system: a double keeps the real files
// current.
//
// The calls have the system calls' contract: a result of -1 (or a null time) with errno set on
// failure, interrupted calls already retried.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class IDisk
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~IDisk() = default;

    // open(2). With O_CREAT it may create the file (O_EXCL: only a new one); O_CLOEXEC is added.
    virtual int Open(const char* szPath, int nFlags, mode_t mode) = 0;
    // openat(2) of a name in the folder open as nDirFd, whose path is szDirPath. A double that
    // does not follow descriptors takes it as Open of the joined path, which is what this does
    // unless overridden; the real disk opens relative to the descriptor, in one call.
    virtual int OpenAt(int nDirFd, const char* szDirPath, const char* szName, int nFlags, mode_t mode);
    // pwrite(2) of the whole buffer: a short count only with errno set (a full disk).
    virtual ssize_t WriteAt(int nFd, const void* pvData, std::size_t uiCount, off_t offset) = 0;
    // ftruncate(2).
    virtual int Truncate(int nFd, off_t size) = 0;
    // fsync(2) of a file or of a folder opened with O_DIRECTORY.
    virtual int Sync(int nFd) = 0;
    // close(2).
    virtual int Close(int nFd) = 0;
    // rename(2).
    virtual int Rename(const char* szFrom, const char* szTo) = 0;
    // unlink(2) of a file or link, rmdir(2) of an empty folder.
    virtual int Remove(const char* szPath) = 0;
    // mkdir(2).
    virtual int MakeDir(const char* szPath, mode_t mode) = 0;
    // unlinkat(2) of a name in the folder open as nDirFd (whose path is szDirPath), as Remove
    // does; and mkdirat(2). A double that does not follow descriptors takes them as Remove and
    // MakeDir of the joined path, which is what these do unless overridden.
    virtual int RemoveAt(int nDirFd, const char* szDirPath, const char* szName);
    virtual int MakeDirAt(int nDirFd, const char* szDirPath, const char* szName, mode_t mode);
    // The monotonic clock that time-outs are measured on.
    virtual Clock::time_point Now() = 0;
    // clock_gettime(2) of CLOCK_BOOTTIME in whole milliseconds. Shared by every process, never
    // set back and counting suspend, so a later process never reads less than an earlier one did.
    virtual int ReadBootClock(std::int64_t* pnMilliseconds) = 0;
};

// The system's own disk and clocks.
class CRealDisk : public IDisk
{
public:
    int Open(const char* szPath, int nFlags, mode_t mode) override;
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
};

// The disk in force.
IDisk& GetDisk();
// Puts a double under every call (null puts the real disk back) and returns the one it replaced.
// Tests only; not to be called while other threads use the disk.
IDisk* SetDisk(IDisk* pDisk);

// Opens a file for reading without waiting (a FIFO in its place has no writer to wait for),
// retried when interrupted. -1 with errno set on failure; EINVAL when the entry is no regular file.
int OpenRegularFileToRead(const char* szPath);
