#pragma once
// File-system calls that never throw: a failure counts as a missing entry or a failed step.

#include <filesystem>

using krpath = std::filesystem::path;

bool fs_is_directory(const krpath& path);
// True when a directory was created.
bool fs_create_directories(const krpath& path);
