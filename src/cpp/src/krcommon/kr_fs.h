#pragma once
// File-system calls that never throw: a failure counts as a missing entry or a failed step,
// so callers treat it like any other failed check. A false or 0 does not tell a negative
// answer from a question the file system could not answer.

#include "krcommon/CKRString.h"
#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

#include <cstdint>
#include <filesystem>

using krpath = std::filesystem::path;

// The plain calls, which throw std::filesystem::filesystem_error on any error. Only code that
// must let the error through uses them.
namespace bfs = std::filesystem;

// The path's status is neither an error nor a missing file.
bool fs_exists(const krpath& path);
bool fs_exists(const CKRString& strPath);
bool fs_exists(const char* szPath);
bool fs_is_directory(const krpath& path);
bool fs_is_directory(const CKRString& strPath);
bool fs_is_directory(const char* szPath);
bool fs_is_regular_file(const krpath& path);
// An empty regular file or a directory without entries.
bool fs_is_empty(const krpath& path);
// Both name the same existing file or directory.
bool fs_equivalent(const krpath& path1, const krpath& path2);
// Size of a regular file; 0 when it cannot be read.
std::uint64_t fs_file_size(const krpath& path);
// True when a directory was created.
bool fs_create_directories(const krpath& path);
// Removes a file or an empty directory; true when something was removed.
bool fs_remove(const krpath& path);
// Removes a file or a whole tree; the number of entries removed, 0 on any error.
std::uint64_t fs_remove_all(const krpath& path);
std::uint64_t fs_remove_all(const CKRString& strPath);
std::uint64_t fs_remove_all(const char* szPath);
bool fs_rename(const krpath& pathFrom, const krpath& pathTo);

// A path as the text the system keeps paths in (UTF-8, "/" separators).
inline CKRString fs_path_text(const krpath& path)
{
    return CKRString(std::string_view(path.native()));
}

// Replaces in place every character a file name must not hold (/ \ : * ? " < > |) by "_".
void fs_make_filename_friendly(CKRString& rStrText);

// Resolves "." and ".." lexically, except that ".." after a symbolic link is kept, since the
// link's parent is not the lexical one. A ".." that climbs above the start of a relative path
// is dropped, one above the root stays at the root, and a trailing separator adds nothing
// ("a/b/" gives "a/b"). Throws bfs::filesystem_error when the link status of a prefix cannot be read
// for a reason other than a missing entry.
krpath fs_normalize_path(const krpath& path);

// The path expressed relative to the base directory, compared element by element as text.
// A path whose root differs from the base's comes back unchanged; so does a relative path
// against a rooted base, which is logged. A "." left in the base after the first difference
// counts as one "..". Defined here so its log line names this header.
inline krpath fs_get_relative_path(const krpath& path, const krpath& pathBase)
{
    if (path.has_root_path())
    {
        if (path.root_path().native() != pathBase.root_path().native())
            return path;
        return fs_get_relative_path(path.relative_path(), pathBase.relative_path());
    }
    if (pathBase.has_root_path())
    {
        KR_LOG(GetKRCommonLogChannel(), 1, "Can't uncomplete a relative path from a rooted base");
        return path;
    }

    // A trailing separator yields an empty element, which names nothing.
    auto itPath = path.begin();
    auto itBase = pathBase.begin();
    const auto SkipEmpty = [](auto& it, const auto& itEnd) {
        while (it != itEnd && it->empty())
            ++it;
    };
    SkipEmpty(itPath, path.end());
    SkipEmpty(itBase, pathBase.end());
    while (itPath != path.end() && itBase != pathBase.end())
    {
        if (*itPath == ".")
            ++itPath;
        else if (*itBase == ".")
            ++itBase;
        else if (itPath->native() == itBase->native())
        {
            ++itPath;
            ++itBase;
        }
        else
            break;
        SkipEmpty(itPath, path.end());
        SkipEmpty(itBase, pathBase.end());
    }
    if (itPath == path.end() && itBase == pathBase.end())
        return ".";

    krpath pathResult;
    for (; itBase != pathBase.end(); ++itBase)
    {
        if (!itBase->empty())
            pathResult /= "..";
    }
    for (; itPath != path.end(); ++itPath)
    {
        if (!itPath->empty())
            pathResult /= *itPath;
    }
    return pathResult;
}
