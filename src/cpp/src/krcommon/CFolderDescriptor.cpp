/*
 * Holds one folder descriptor and walks paths below a base one name at a time, each step opened
 * relative to the last so no link on the way is followed. OpenBelow checks every name first, opens
 * the base, then calls Step per name; Step swaps the held descriptor for the next one. m_strPath
 * follows the held folder and m_strStoppedAt names where a failed walk ended.
 */
#include "krcommon/CFolderDescriptor.h"

#include "krcommon/platform/Disk.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// O_PATH opens the folder only for looking up names in it; O_DIRECTORY fails anything that is not
// a folder. With O_NOFOLLOW from the callers, a link fails with ENOTDIR or ELOOP, which Step tells
// apart by a look at the entry.
int OpenFolder(int nDirFd, const char* szName, int nFlags)
{
    return RetryOnEintr([&] { return ::openat(nDirFd, szName, O_PATH | O_DIRECTORY | O_CLOEXEC | nFlags); });
}

// A slash is added only between two non-empty parts: "a" and "b" give "a/b", "a/" and "b" give
// "a/b", "" and "b" give "b".
std::string Joined(const std::string& strFolder, std::string_view strName)
{
    std::string strPath = strFolder;
    if (!strPath.empty() && strPath.back() != '/')
        strPath += '/';
    strPath += strName;
    return strPath;
}

} // namespace

bool CFolderDescriptor::OpenAt(int nDirFd, const char* szName)
{
    const int nFd = OpenFolder(nDirFd, szName, O_NOFOLLOW);
    // Kept before Close, which may change errno. The path is known only from the working folder;
    // below another descriptor it is left empty.
    const int nErrno = errno;
    Close();
    m_nFd = nFd;
    if (m_nFd >= 0)
        m_strPath = nDirFd == AT_FDCWD ? std::string(szName) : std::string();
    errno = nErrno;
    return m_nFd >= 0;
}

bool CFolderDescriptor::Descend(const char* szName)
{
    if (m_nFd < 0)
        return false;
    // Built before OpenAt, whose Close clears m_strPath; a failed descent leaves nothing held.
    std::string strPath = Joined(m_strPath, szName);
    if (!OpenAt(m_nFd, szName))
        return false;
    m_strPath = std::move(strPath);
    return true;
}

void CFolderDescriptor::Close()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    m_strPath.clear();
}

bool CFolderDescriptor::IsName(std::string_view strName)
{
    // A NUL is refused too: the name is later passed as a C string, which would end there.
    return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string_view::npos &&
           strName.find('\0') == std::string_view::npos;
}

CFolderDescriptor::Walk CFolderDescriptor::Step(std::string_view strName, bool bMake, bool& rbMade)
{
    rbMade = false;
    const std::string strOwnName(strName);
    // Set before any step, so every failure reports this entry.
    m_strStoppedAt = Joined(m_strPath, strName);
    int nFd = OpenFolder(m_nFd, strOwnName.c_str(), O_NOFOLLOW);
    int nError = errno;
    if (nFd < 0 && nError == ENOENT && bMake)
    {
        rbMade = MakeFolder(strOwnName.c_str(), 0777) == 0;
        nError = errno;
        // Another may make it at the same moment.
        if (rbMade || nError == EEXIST)
        {
            // Opened again without following links, so a link put there in between still fails.
            nFd = OpenFolder(m_nFd, strOwnName.c_str(), O_NOFOLLOW);
            nError = errno;
        }
        else
        {
            Close();
            errno = nError;
            return WALK_FAILED;
        }
    }
    if (nFd >= 0)
    {
        ::close(m_nFd);
        m_nFd = nFd;
        m_strPath = m_strStoppedAt;
        return WALK_HELD;
    }
    // The look goes through the held descriptor, so it must come before Close.
    struct stat status {};
    const bool bLink = (nError == ENOTDIR || nError == ELOOP) && StatEntry(strOwnName.c_str(), status) == 0 &&
                       S_ISLNK(status.st_mode);
    Close();
    errno = nError;
    if (bLink)
        return WALK_LINK;
    if (nError == ENOENT)
        return WALK_MISSING;
    return nError == ENOTDIR ? WALK_NOT_FOLDER : WALK_FAILED;
}

CFolderDescriptor::Walk CFolderDescriptor::OpenBelow(std::string_view strBase, std::string_view strRelative,
                                                     bool bMake, std::size_t* pnMade)
{
    if (pnMade)
        *pnMade = 0;
    Close();
    m_strStoppedAt = strBase;
    // Every name is checked before the first step, so a refused text changes nothing.
    for (std::size_t nStart = 0; nStart <= strRelative.size() && !strRelative.empty();)
    {
        const std::size_t nEnd = std::min(strRelative.find('/', nStart), strRelative.size());
        if (!IsName(strRelative.substr(nStart, nEnd - nStart)))
            return WALK_REFUSED;
        nStart = nEnd + 1;
    }
    // The base is the caller's own folder, and may be reached through a link.
    const std::string strBaseText(strBase);
    // No O_NOFOLLOW for the base alone.
    m_nFd = OpenFolder(AT_FDCWD, strBaseText.c_str(), 0);
    if (m_nFd < 0)
        return errno == ENOENT ? WALK_MISSING : errno == ENOTDIR ? WALK_NOT_FOLDER : WALK_FAILED;
    m_strPath = strBaseText;
    // Each step replaces the held descriptor, so the walk holds only one folder at a time; an
    // empty text skips the loop and holds the base.
    for (std::size_t nStart = 0; nStart < strRelative.size();)
    {
        const std::size_t nEnd = std::min(strRelative.find('/', nStart), strRelative.size());
        bool bMade = false;
        const Walk eWalk = Step(strRelative.substr(nStart, nEnd - nStart), bMake, bMade);
        if (pnMade && bMade)
            ++*pnMade;
        if (eWalk != WALK_HELD)
            return eWalk;
        nStart = nEnd + 1;
    }
    return WALK_HELD;
}

CFolderDescriptor::Walk CFolderDescriptor::OpenParentOf(std::string_view strBase, std::string_view strRelative,
                                                        std::string_view& rStrName, bool bMake, std::size_t* pnMade)
{
    const std::size_t nSlash = strRelative.rfind('/');
    // "a/b/c" gives the name "c" and walks "a/b"; "c" alone walks "" and holds the base. rStrName
    // points into strRelative.
    rStrName = nSlash == std::string_view::npos ? strRelative : strRelative.substr(nSlash + 1);
    if (!IsName(rStrName))
    {
        Close();
        m_strStoppedAt = strBase;
        if (pnMade)
            *pnMade = 0;
        return WALK_REFUSED;
    }
    return OpenBelow(strBase, nSlash == std::string_view::npos ? std::string_view() : strRelative.substr(0, nSlash),
                     bMake, pnMade);
}

int CFolderDescriptor::StatEntry(const char* szName, struct stat& rStatus, bool bFollow) const
{
    // Returns the errno itself, not -1.
    return ::fstatat(m_nFd, szName, &rStatus, bFollow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool CFolderDescriptor::IsEmptyFolder(const char* szName) const
{
    // O_RDONLY here, since a folder opened with O_PATH cannot be read.
    const int nFd =
        RetryOnEintr([&] { return ::openat(m_nFd, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (nFd < 0)
        return false;
    DIR* pDir = ::fdopendir(nFd);
    if (!pDir)
    {
        ::close(nFd);
        return false;
    }
    bool bEmpty = true;
    // Stops at the first entry other than "." or "..".
    for (const dirent* pEntry = ::readdir(pDir); pEntry && bEmpty; pEntry = ::readdir(pDir))
        bEmpty = std::string_view(pEntry->d_name) == "." || std::string_view(pEntry->d_name) == "..";
    ::closedir(pDir);
    return bEmpty;
}

int CFolderDescriptor::OpenFile(const char* szName, int nFlags, mode_t mode) const
{
    return GetDisk().OpenAt(m_nFd, m_strPath.c_str(), szName, nFlags | O_NOFOLLOW, mode);
}

int CFolderDescriptor::MakeFolder(const char* szName, mode_t mode) const
{
    return GetDisk().MakeDirAt(m_nFd, m_strPath.c_str(), szName, mode);
}

int CFolderDescriptor::Remove(const char* szName) const
{
    return GetDisk().RemoveAt(m_nFd, m_strPath.c_str(), szName);
}
