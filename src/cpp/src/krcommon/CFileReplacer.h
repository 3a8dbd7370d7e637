#pragma once
// Replaces a file whole, so that a crash leaves the old file or the new one, never a torn or a
// missing one: the new content goes to a temporary file created exclusively beside the target,
// which is synced, given the target's mode (0644 for a new file), renamed over the target, and
// the folder synced. A replacer dropped before its commit removes its temporary file.

#include "krcommon/kr_fs.h"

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

    // Where a writer that creates the temporary file itself (exclusively) puts the new content.
    const krpath& GetTempPath() const { return m_pathTemp; }
    // Creates the temporary file exclusively and writes the whole content into it; false after
    // a logged line.
    bool Write(std::string_view svContents);
    // Puts the temporary file in place of the target. False after a logged line, the target
    // then as it was.
    bool Commit();

    // Removes what a crash left of temporary files of this pattern in the folder: regular files
    // only, links left alone. Only for a writer that holds the folder's write lock, so no other
    // writer's file goes.
    static void RemoveStaleTemporaries(const krpath& pathFolder, const char* szTempFormat);

private:
    krpath m_pathTarget;
    krpath m_pathTemp;
    int m_nFd = -1;
    bool m_bCommitted = false;
};
