#pragma once
// Small tools of the plan tests: every log line while a test looks, and a folder's files.

#include "quillmoor/QuillmoorLog.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

// Every line, level 7 included, while it lives.
class InfoLog
{
public:
    InfoLog() : m_nSaved(QUILLMOOR.GetMaxOutputLogLevel()) { QUILLMOOR.SetMaxOutputLogLevel(7); }
    ~InfoLog() { QUILLMOOR.SetMaxOutputLogLevel(m_nSaved); }
    InfoLog(const InfoLog&) = delete;
    InfoLog& operator=(const InfoLog&) = delete;

    LogCapture m_capture;

private:
    int m_nSaved;
};

// Every regular file below the folder with its bytes; empty when the folder is not there.
inline std::map<std::string, std::string> Listing(const std::filesystem::path& pathDir)
{
    std::map<std::string, std::string> mapFiles;
    std::error_code ec;
    if (!std::filesystem::is_directory(pathDir, ec))
        return mapFiles;
    for (const auto& rEntry : std::filesystem::recursive_directory_iterator(pathDir))
    {
        if (rEntry.is_regular_file())
            mapFiles[std::filesystem::relative(rEntry.path(), pathDir).generic_string()] =
                TempDir::ReadFile(rEntry.path());
    }
    return mapFiles;
}
