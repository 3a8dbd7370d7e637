#pragma once
// Every entry below a folder by its path relative to the folder: a folder with no bytes, a file
// with its own. Two snapshots compare equal only when nothing below was added, removed or changed.

#include "support/TempDir.h"

#include <filesystem>
#include <map>
#include <string>

inline std::map<std::string, std::string> FolderTree(const std::filesystem::path& pathDir)
{
    std::map<std::string, std::string> mapTree;
    for (const auto& rEntry : std::filesystem::recursive_directory_iterator(pathDir))
        mapTree[std::filesystem::relative(rEntry.path(), pathDir).generic_string()] =
            rEntry.is_regular_file() ? TempDir::ReadFile(rEntry.path()) : std::string();
    return mapTree;
}
