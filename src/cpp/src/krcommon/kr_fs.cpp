#include "krcommon/kr_fs.h"

bool fs_is_directory(const krpath& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool fs_create_directories(const krpath& path)
{
    std::error_code ec;
    return std::filesystem::create_directories(path, ec);
}
