/*
 * Checks names, hashes and relative paths that arrive from outside before they are used under the
 * content folders, and inspects folder entries without following a final symbolic link. The checks
 * build on each other. IsPathComponent refuses empty text, ".", "..", separators and NUL.
 * IsValidPathName also refuses control bytes. MakeSafeRelativePath turns "\" into "/", forbids a
 * leading "/" or a drive letter, and requires every component to pass IsPathComponent. The folder
 * checks use lstat, so a link is never taken for a real folder.
 */
#include "quillmoor/services/ContentPaths.h"

#include "krcommon/CFolderDescriptor.h"
#include "quillmoor/QuillmoorLog.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace {

bool IsAsciiLetter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The entry itself, never what a symbolic link at its end leads to; a trailing separator would
// make the system follow it. 0, or the error the system gave.
int StatEntry(const krpath& path, struct stat& rStatus)
{
    // For example, "/c/p/" has no filename, so "/c/p" is examined instead.
    const krpath pathEntry = path.has_filename() ? path : path.parent_path();
    return ::lstat(pathEntry.c_str(), &rStatus) == 0 ? 0 : errno;
}

} // namespace

bool IsPathComponent(std::string_view strComponent)
{
    if (strComponent.empty() || strComponent == "." || strComponent == "..")
        return false;
    // The view is given length 3 so that the NUL byte is part of the set searched.
    return strComponent.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsValidPathName(std::string_view strName)
{
    if (!IsPathComponent(strName))
        return false;
    for (const char ch : strName)
    {
        const auto uByte = static_cast<unsigned char>(ch);
        // Refuses bytes below space and DEL; bytes at or above 0x80 pass.
        if (uByte < 0x20 || uByte == 0x7F)
            return false;
    }
    return true;
}

bool IsValidContentHash(std::string_view strHash)
{
    // The hash must be exactly 64 lowercase hex digits; uppercase letters are refused.
    if (strHash.size() != 64)
        return false;
    for (const char ch : strHash)
    {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    return true;
}

bool MakeSafeRelativePath(std::string_view strText, CKRString& rStrPath)
{
    CKRString strPath(strText);
    for (char& ch : strPath)
    {
        if (ch == '\\')
            ch = '/';
    }
    // For example, "a\b" becomes "a/b". Refused are "/a", "C:x", "a//b", "a/../b" and "a/",
    // because the trailing slash leaves an empty last component.
    if (strPath.empty() || strPath[0] == '/')
        return false;
    if (strPath.size() >= 2 && IsAsciiLetter(strPath[0]) && strPath[1] == ':')
        return false;
    std::size_t nStart = 0;
    for (;;)
    {
        const std::size_t nEnd = strPath.find('/', nStart);
        const std::string_view strComponent =
            strPath.View().substr(nStart, nEnd == CKRString::npos ? CKRString::npos : nEnd - nStart);
        if (!IsPathComponent(strComponent))
            return false;
        if (nEnd == CKRString::npos)
            break;
        nStart = nEnd + 1;
    }
    rStrPath = std::move(strPath);
    return true;
}

bool MakeRelativeContentPath(std::string_view strText, CKRString& rStrPath)
{
    CKRString strPath;
    if (!MakeSafeRelativePath(strText, strPath))
        return false;
    // The layer writes its list over such a file, so a chunk holding it would never be whole.
    if (strPath == "chunks.xml")
        return false;
    rStrPath = std::move(strPath);
    return true;
}

bool HasLinkBelow(const krpath& pathBase, std::string_view strRelativePath)
{
    CFolderDescriptor parent;
    std::string_view strName;
    // True only when OpenParentOf reports WALK_LINK. Every other result, including a failure,
    // gives false.
    return parent.OpenParentOf(pathBase.native(), strRelativePath, strName) == CFolderDescriptor::WALK_LINK;
}

// Product names come from documents and requests; only a single path component may name a
// folder, so nothing is ever made or removed outside the content folders.
bool IsUsableProductName(const CKRString& strProductName)
{
    if (IsValidPathName(strProductName.View()))
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "Product name '%s' is not a single path component.", strProductName.c_str());
    return false;
}

bool IsRealFolder(const krpath& path)
{
    struct stat status {};
    // A missing entry, or a link even to a folder, gives false.
    return StatEntry(path, status) == 0 && S_ISDIR(status.st_mode);
}

bool IsUsableManagedFolder(const krpath& path)
{
    struct stat status {};
    const int nError = StatEntry(path, status);
    if (nError == 0)
    {
        if (S_ISDIR(status.st_mode))
            return true;
        KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' is not a real folder but %s: nothing in it is used", path.c_str(),
               S_ISLNK(status.st_mode) ? "a symbolic link" : "another kind of entry");
        return false;
    }
    // A folder that does not exist yet still counts as usable. Any other stat error is logged and
    // refused.
    if (nError == ENOENT)
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' cannot be seen as a real folder: %s", path.c_str(), std::error_code(nError, std::generic_category()).message().c_str());
    return false;
}

std::string JoinedPathText(const krpath& pathFolder, std::string_view strRelativePath)
{
    // This is a plain text join without normalisation; a "/" is added only when the folder lacks
    // one. For example, "/c" with "a/b" gives "/c/a/b", and an empty folder gives the relative
    // path alone.
    std::string strPath = pathFolder.native();
    if (!strPath.empty() && strPath.back() != '/')
        strPath += '/';
    strPath += strRelativePath;
    return strPath;
}
