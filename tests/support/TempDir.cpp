/*
 * Creates per-object test folders under a root chosen once per process and removes them on
 * destruction; WriteFile and ReadFile move whole file contents as binary strings.
 */
#include "support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

const fs::path& TempDir::Root()
{
    // Initialised once on first call: QM_TEST_ROOT, else TMPDIR, else /tmp, with empty values
    // skipped.
    static const fs::path s_root = [] {
        // The test main sets QM_TEST_ROOT; fuzz targets and benchmarks use the system's.
        const char* szRoot = std::getenv("QM_TEST_ROOT");
        if (szRoot == nullptr || *szRoot == '\0')
            szRoot = std::getenv("TMPDIR");
        return fs::path(szRoot && *szRoot ? szRoot : "/tmp");
    }();
    return s_root;
}

TempDir::TempDir()
{
    // The atomic counter and the process id keep names distinct across threads and concurrent test
    // processes, as in t1234-0 then t1234-1.
    static std::atomic<int> s_nCounter {0};
    std::string strName = "t";
    strName += std::to_string(::getpid());
    strName += '-';
    strName += std::to_string(s_nCounter++);
    m_path = Root() / strName;
    // Clears a leftover folder of the same name first.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path TempDir::WriteFile(const std::string& strRelative, const std::string& strContents) const
{
    const fs::path path = m_path / strRelative;
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(strContents.data(), static_cast<std::streamsize>(strContents.size()));
    return path;
}

std::string TempDir::ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}
