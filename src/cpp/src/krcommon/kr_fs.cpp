#include "krcommon/kr_fs.h"

#include "krcommon/TextConstants.h"
#include "krcommon/platform/Disk.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

// Asks through the error-code form of a call and gives the neutral result on an error code or
// on anything the call still throws (an allocation failure), so no helper ever throws.
template <typename Result, typename Call>
Result AskWithoutThrowing(Result neutral, Call call)
{
    try
    {
        std::error_code ec;
        const Result result = call(ec);
        return ec ? neutral : result;
    }
    catch (...)
    {
        return neutral;
    }
}

// The entry named by the first nEnd bytes of the path exists (a link counts, dangling or not).
bool ExistsUpTo(std::string& rStrPath, std::size_t nEnd)
{
    const char chKept = rStrPath[nEnd];
    rStrPath[nEnd] = '\0';
    struct stat status {};
    const bool bExists = ::lstat(rStrPath.c_str(), &status) == 0;
    rStrPath[nEnd] = chKept;
    return bExists;
}

// Removes the entry and, below a folder that is no link, everything in it; false on the first
// error. Missing is no error.
bool RemoveTree(const krpath& path, std::uint64_t& ruiRemoved)
{
    std::error_code ec;
    const bfs::file_status status = bfs::symlink_status(path, ec);
    if (status.type() == bfs::file_type::not_found)
        return true;
    if (ec)
        return false;
    if (bfs::is_directory(status))
    {
        for (bfs::directory_iterator it(path, ec); !ec && it != bfs::directory_iterator(); it.increment(ec))
        {
            if (!RemoveTree(it->path(), ruiRemoved))
                return false;
        }
        if (ec)
            return false;
    }
    if (GetDisk().Remove(path.c_str()) != 0)
        return errno == ENOENT;
    ++ruiRemoved;
    return true;
}

} // namespace

bool fs_exists(const krpath& path)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::exists(path, ec); });
}

bool fs_exists(const CKRString& strPath)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::exists(krpath(strPath.View()), ec); });
}

bool fs_exists(const char* szPath)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return szPath && bfs::exists(krpath(szPath), ec); });
}

bool fs_is_directory(const krpath& path)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::is_directory(path, ec); });
}

bool fs_is_directory(const CKRString& strPath)
{
    return AskWithoutThrowing(false,
                              [&](std::error_code& ec) { return bfs::is_directory(krpath(strPath.View()), ec); });
}

bool fs_is_directory(const char* szPath)
{
    return AskWithoutThrowing(false,
                              [&](std::error_code& ec) { return szPath && bfs::is_directory(krpath(szPath), ec); });
}

bool fs_is_regular_file(const krpath& path)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::is_regular_file(path, ec); });
}

bool fs_is_empty(const krpath& path)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::is_empty(path, ec); });
}

bool fs_equivalent(const krpath& path1, const krpath& path2)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::equivalent(path1, path2, ec); });
}

std::uint64_t fs_file_size(const krpath& path)
{
    return AskWithoutThrowing<std::uint64_t>(0, [&](std::error_code& ec) { return bfs::file_size(path, ec); });
}

bool fs_create_directories(const krpath& path)
{
    if (path.empty())
        return false;
    try
    {
        // One buffer cut short at each separator in turn: no path object per level.
        std::string strPath = path.native();
        while (strPath.size() > 1 && strPath.back() == '/')
            strPath.pop_back();
        // The longest prefix that exists already; what follows it is made level by level.
        std::size_t nEnd = strPath.size();
        while (nEnd > 0 && !ExistsUpTo(strPath, nEnd))
        {
            const std::size_t nSeparator = strPath.rfind('/', nEnd - 1);
            nEnd = nSeparator == std::string::npos ? 0 : nSeparator;
        }
        if (nEnd == strPath.size())
            return false;
        bool bCreated = false;
        while (nEnd < strPath.size())
        {
            std::size_t nNext = strPath.find('/', nEnd + 1);
            if (nNext == std::string::npos)
                nNext = strPath.size();
            if (nNext > nEnd + 1 || nEnd == 0)
            {
                const char chKept = strPath[nNext];
                strPath[nNext] = '\0';
                const bool bMade = GetDisk().MakeDir(strPath.c_str(), 0777) == 0;
                const bool bThere = bMade || (errno == EEXIST && fs_is_directory(strPath.c_str()));
                strPath[nNext] = chKept;
                if (!bThere)
                    return false;
                bCreated = bMade;
            }
            nEnd = nNext;
        }
        return bCreated;
    }
    catch (...)
    {
        return false;
    }
}

bool fs_remove(const krpath& path)
{
    return GetDisk().Remove(path.c_str()) == 0;
}

std::uint64_t fs_remove_all(const krpath& path)
{
    try
    {
        std::uint64_t uiRemoved = 0;
        return RemoveTree(path, uiRemoved) ? uiRemoved : 0;
    }
    catch (...)
    {
        return 0;
    }
}

std::uint64_t fs_remove_all(const CKRString& strPath)
{
    return fs_remove_all(krpath(strPath.View()));
}

std::uint64_t fs_remove_all(const char* szPath)
{
    if (szPath == nullptr)
        return 0;
    return fs_remove_all(krpath(szPath));
}

bool fs_rename(const krpath& pathFrom, const krpath& pathTo)
{
    return GetDisk().Rename(pathFrom.c_str(), pathTo.c_str()) == 0;
}

void fs_make_filename_friendly(CKRString& rStrText)
{
    for (char& ch : rStrText)
    {
        if (KR_TEXT_FILENAME_UNFRIENDLY.find(ch) != std::string_view::npos)
            ch = '_';
    }
}

krpath fs_normalize_path(const krpath& path)
{
    krpath pathResult;
    for (const krpath& element : path)
    {
        // An empty element comes from a trailing separator and names nothing.
        if (element.empty() || element == ".")
            continue;
        if (element != "..")
        {
            pathResult /= element;
            continue;
        }
        // A missing prefix (or one below a regular file) is no link; any other error is the
        // caller's to see.
        std::error_code ec;
        const bfs::file_status status = bfs::symlink_status(pathResult, ec);
        if (ec && status.type() != bfs::file_type::not_found)
            throw bfs::filesystem_error("fs_normalize_path", pathResult, ec);
        if (bfs::is_symlink(status) || pathResult.filename() == "..")
            pathResult /= "..";
        else
            pathResult = pathResult.parent_path();
    }
    return pathResult;
}
