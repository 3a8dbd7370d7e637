#pragma once
// One folder held open, so that the files in it are opened, made or removed by their names
// alone: one lookup where a whole path would take one per folder on its way, and no way out of
// the folder. A folder is opened without following a symbolic link, so what the descriptor holds
// is the real folder; every path that must stay inside a folder is walked and changed through
// one of these. Changes go through the disk seam (krcommon/platform/Disk.h).

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

class CFolderDescriptor
{
public:
    // How a walk below a folder ended.
    enum Walk
    {
        WALK_HELD,       // the last folder is held
        WALK_MISSING,    // a name on the way is not there
        WALK_LINK,       // a name on the way is a symbolic link
        WALK_NOT_FOLDER, // a name on the way is neither a folder nor a link
        WALK_REFUSED,    // the text is no relative path of names (empty names, ".", "..", absolute)
        WALK_FAILED,     // the system could not say (errno); or a folder could not be made
    };

    CFolderDescriptor() = default;
    ~CFolderDescriptor() { Close(); }
    CFolderDescriptor(const CFolderDescriptor&) = delete;
    CFolderDescriptor& operator=(const CFolderDescriptor&) = delete;

    // Holds the folder szName in the folder open as nDirFd (AT_FDCWD: a path from the working
    // folder), closing what was held. A link or anything but a folder fails; false, closed, with
    // errno on failure.
    bool OpenAt(int nDirFd, const char* szName);
    // Holds the held folder's sub-folder szName instead, as OpenAt does.
    bool Descend(const char* szName);

    // Holds the folder pathBase (which may lie behind a link: it is the caller's own), then each
    // folder that strRelative names below it ("/" between names; "" for pathBase itself), none of
    // them through a link. bMake: a missing folder on the way is made, and rnMade counts the
    // folders made (the last ones of the way). Anything but WALK_HELD leaves it closed, with
    // StoppedAt() naming the entry where the walk ended.
    Walk OpenBelow(std::string_view strBase, std::string_view strRelative, bool bMake = false,
                   std::size_t* pnMade = nullptr);
    // As OpenBelow, up to the folder holding the last name of strRelative, which goes to rStrName.
    Walk OpenParentOf(std::string_view strBase, std::string_view strRelative, std::string_view& rStrName,
                      bool bMake = false, std::size_t* pnMade = nullptr);

    bool IsOpen() const { return m_nFd >= 0; }
    int Get() const { return m_nFd; }
    // The held folder's path, as it was reached.
    const std::string& Path() const { return m_strPath; }
    // After a walk that did not end held: the path of the entry it ended at.
    const std::string& StoppedAt() const { return m_strStoppedAt; }
    void Close();

    // The entry szName in the held folder, itself (a link is not followed unless bFollow: only a
    // look, for callers that count a link by what it leads to). 0, or the errno.
    int StatEntry(const char* szName, struct stat& rStatus, bool bFollow = false) const;
    // Whether szName in the held folder is a real folder (no link) without entries: only a look.
    bool IsEmptyFolder(const char* szName) const;
    // Opens or makes the file szName in the held folder, never through a link (O_NOFOLLOW is
    // added): the disk's OpenAt, -1 with errno on failure.
    int OpenFile(const char* szName, int nFlags, mode_t mode) const;
    // Makes the folder szName in the held folder; 0, or -1 with errno.
    int MakeFolder(const char* szName, mode_t mode) const;
    // Removes the entry szName in the held folder, as remove(3) does (a file, a link itself, or
    // an empty folder); 0, or -1 with errno.
    int Remove(const char* szName) const;

    // One name that stays in the folder it is looked up in: not empty, ".", ".." and no "/".
    static bool IsName(std::string_view strName);

private:
    // Descends into strName, making it first when bMake and it is missing.
    Walk Step(std::string_view strName, bool bMake, bool& rbMade);

    int m_nFd = -1;
    std::string m_strPath;
    std::string m_strStoppedAt;
};
