#pragma once
// Replaces a file whole, so that a crash leaves the old file or the new one, never a torn or a
// missing one: the new content goes to a temporary file created exclusively beside the target,
// which is synced, given the target's mode (0644 for a new file), renamed over the target, and
// the folder synced. A replacer dropped before its commit removes its temporary file.
//
// The replacer makes its one temporary file itself (Create, or Write), and the file carries an
// exclusive flock from its creation until it is renamed or removed: removing leftovers never takes
// the file of a replacer at work, in this process or another, whoever removes them; the kernel
// drops the flock of a process that dies.

#include "krcommon/kr_fs.h"

#include <string>
#include <string_view>

class CFileReplacer
{
public:
    // szTempFormat names the temporary file with one "%lld" (e.g. "product-%lld.xml"), filled
    // with a random number that no entry of the folder has yet.
    CFileReplacer(const krpath& pathTarget, const char* szTempFormat);
    ~CFileReplacer();
    CFileReplacer(const CFileReplacer&) = delete;
    CFileReplacer& operator=(const CFileReplacer&) = delete;

    // Where the temporary file is, for a writer of its own to fill once Create has made it (it
    // opens the existing file for writing, never creates one there). Create may draw another name.
    const krpath& GetTempPath() const { return m_pathTemp; }
    // Creates the temporary file exclusively, empty and locked, for a writer of its own to fill
    // through its path; false after a logged line. A replacer makes one temporary: a second call
    // is refused.
    bool Create();
    // Writes the whole content into the temporary file, first created as Create does unless Create
    // made it already; false after a logged line. Once per replacer: a second call is refused.
    bool Write(std::string_view svContents);
    // Puts the temporary file that Create or Write made in place of the target. False after a
    // logged line, the target then as it was.
    bool Commit();

    // Removes what a crash left of temporary files of this pattern in the folder: regular files
    // whose flock it can take at once, links left alone. Any caller may: a replacer at work holds
    // its file's flock.
    static void RemoveStaleTemporaries(const krpath& pathFolder, const char* szTempFormat);

private:
    krpath m_pathTarget;
    std::string m_strTempFormat;
    krpath m_pathTemp;
    // Open from Create until the commit closes it.
    int m_nFd = -1;
    // The created file's flock, held through a second descriptor until the file is renamed or
    // removed: the first is closed before the rename, so its errors still fail the commit. Open
    // exactly while the replacer owns a temporary file under its name.
    int m_nLockFd = -1;
    // Set by the first Write that reached the file, whether or not its writing succeeded.
    bool m_bWritten = false;
    bool m_bCommitted = false;
};
