// Outside bytes unpacked as a failed-save file into a private temporary folder, read from a
// file as the real one is. Nothing may appear beside the target folder; the work folder is
// emptied after every input. Files may not grow past a small bound, so a record whose bzip2
// stream expands hugely fills no disk (the write fails instead).

#include "quillmoor/pocket/CFileCompressor.h"

#include "krcommon/CMemMapFileStream.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/resource.h>

namespace {

const std::filesystem::path& WorkFolder()
{
    static const std::filesystem::path s_path = [] {
        const char* szTemp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(szTemp && *szTemp ? szTemp : "/tmp") + "/fuzz_failed_save_file.XXXXXX";
        if (!::mkdtemp(strTemplate.data()))
            std::abort();
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {64 << 20, 64 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Removed when the fuzzer ends its runs; the name outlives every static object.
        static char s_szWork[4096];
        strTemplate.copy(s_szWork, sizeof(s_szWork) - 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_szWork, ec);
        });
        return std::filesystem::path(strTemplate);
    }();
    return s_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    const std::filesystem::path& pathWork = WorkFolder();
    const std::filesystem::path pathStream = pathWork / "stream.dat";
    {
        std::ofstream file(pathStream, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    }
    {
        CMemMapFileStream input(CKRString(pathStream.string()));
        CFileCompressor::DecompressFilesToDir(CKRString((pathWork / "target").string()), &input);
    }
    for (const auto& rEntry : std::filesystem::directory_iterator(pathWork))
    {
        const std::string strName = rEntry.path().filename().native();
        if (strName != "stream.dat" && strName != "target")
            __builtin_trap();
    }
    std::error_code ec;
    std::filesystem::remove_all(pathWork / "target", ec);
    return 0;
}
