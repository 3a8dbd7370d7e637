// The test programs' main: before anything logs, HOME and the XDG folders point at a fresh
// temporary folder, so no test touches the real home folder; then the process-wide logger is
// created (without a console output; tests read lines through LogCapture).

#include "krcommon/CLoggerImpl.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path MakeRunRoot()
{
    const char* szTmp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/qm-test-XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr)
    {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return fs::path(strTemplate);
}

void PointEnvironmentAt(const fs::path& root)
{
    const fs::path home = root / "home";
    fs::create_directories(home);
    ::setenv("QM_TEST_ROOT", root.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    fs::create_directories(root / "run");
}

// The librarian's settings, the default, and the folder seams that would otherwise reach
// outside the run's folder; once, as each program's start does.
void FixSettings(const fs::path& root)
{
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
    CProcessSettings::SetRegistryRoots({root / "home/.config", root / "etc/xdg", root / "etc"});
    fs::create_directories(root / "program");
    CProcessSettings::SetProgramFolder(fs_path_text(root / "program"));
    CProcessSettings::SetLockFolder(root / "locks");
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path root = MakeRunRoot();
    PointEnvironmentAt(root);
    FixSettings(root);

    testing::InitGoogleTest(&argc, argv);
    int nResult = 0;
    {
        CLoggerImpl logger;
        nResult = RUN_ALL_TESTS();
    }

    std::error_code ec;
    fs::remove_all(root, ec);
    return nResult;
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// libzmq is not built with ThreadSanitizer: its I/O threads hand messages and descriptors over
// by means the sanitizer cannot see, so what libzmq itself calls is not watched.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libzmq.so.5\n";
}
#endif
#endif
