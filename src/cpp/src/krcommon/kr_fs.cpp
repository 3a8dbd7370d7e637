#include "krcommon/kr_fs.h"

#include "krcommon/TextConstants.h"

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
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::create_directories(path, ec); });
}

bool fs_remove(const krpath& path)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) { return bfs::remove(path, ec); });
}

std::uint64_t fs_remove_all(const krpath& path)
{
    return AskWithoutThrowing<std::uint64_t>(0, [&](std::error_code& ec) { return bfs::remove_all(path, ec); });
}

std::uint64_t fs_remove_all(const CKRString& strPath)
{
    return AskWithoutThrowing<std::uint64_t>(
        0, [&](std::error_code& ec) { return bfs::remove_all(krpath(strPath.View()), ec); });
}

std::uint64_t fs_remove_all(const char* szPath)
{
    if (szPath == nullptr)
        return 0;
    return fs_remove_all(CKRString(szPath));
}

bool fs_rename(const krpath& pathFrom, const krpath& pathTo)
{
    return AskWithoutThrowing(false, [&](std::error_code& ec) {
        bfs::rename(pathFrom, pathTo, ec);
        return true;
    });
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
