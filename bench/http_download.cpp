// A 256 MiB archive from the local nginx HTTPS chunk server into a file: the HTTP connection
// next to a bare libcurl easy handle writing the same bytes with write().

#include "BenchRatio.h"

#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/documents/CProcessSettings.h"

#include "support/peers/NginxPeer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Written as 256 blocks of 1 MiB; each download must report exactly this many bytes.
constexpr std::size_t ARCHIVE_SIZE = 256u * 1024 * 1024;
const char* const PATH = "/bench/archive";

// The served archive and the nginx peer, made on first use and removed at exit.
struct Setup
{
    Setup()
    {
        std::string strTemplate = (fs::temp_directory_path() / "qm-bench-http-XXXXXX").string();
        // mkdtemp creates a fresh folder; HOME and XDG_CONFIG_HOME then point inside it, so
        // anything reading those during the run uses the temporary folder.
        pathDir = ::mkdtemp(strTemplate.data());
        ::setenv("HOME", pathDir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (pathDir / ".config").c_str(), 1);
        spNginx = std::make_unique<NginxPeer>(pathDir / "nginx");
        // Without the server neither benchmark can run, so the program prints the peer's error and
        // exits.
        if (!spNginx->Start())
        {
            std::fprintf(stderr, "%s\n", spNginx->Error().c_str());
            std::exit(1);
        }
        fs::create_directories(spNginx->ServedDir() / "bench");
        std::ofstream out(spNginx->ServedDir() / "bench/archive", std::ios::binary);
        std::string strBlock(1024 * 1024, '\0');
        std::uint32_t uState = 1;
        for (char& ch : strBlock)
            ch = static_cast<char>((uState = uState * 1664525u + 1013904223u) >> 24);
        for (std::size_t n = 0; n < ARCHIVE_SIZE / strBlock.size(); ++n)
            out.write(strBlock.data(), static_cast<std::streamsize>(strBlock.size()));
        out.close();
        CProcessSettings::SetProgramFolder(fs_path_text(pathDir / "nginx"));
        strURL = spNginx->URL(TestCerts::CERT_VALID);
        strOutput = (pathDir / "out").string();
    }
    ~Setup()
    {
        // The nginx peer is stopped before the folder it runs from is removed.
        spNginx.reset();
        std::error_code ec;
        fs::remove_all(pathDir, ec);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    fs::path pathDir;
    std::unique_ptr<NginxPeer> spNginx;
    std::string strURL;
    std::string strOutput;
};

Setup& GetSetup()
{
    // Built by whichever benchmark calls first, before its timed loop, and destroyed at program
    // exit.
    static Setup s_setup;
    return s_setup;
}

std::size_t WriteToFd(char* pData, std::size_t nSize, std::size_t nCount, void* pUser)
{
    const std::size_t nBytes = nSize * nCount;
    // A libcurl write callback: returning anything other than nBytes makes libcurl abort the
    // transfer with an error, so a short write fails the download.
    return ::write(*static_cast<int*>(pUser), pData, nBytes) == static_cast<ssize_t>(nBytes) ? nBytes : 0;
}

void DownloadOurs(benchmark::State& state)
{
    Setup& setup = GetSetup();
    // One connection is reused across iterations.
    CHttpConnection connection(nullptr, false);
    for (auto _ : state)
    {
        std::atomic<std::uint64_t> uProgress {0};
        // Success also needs the progress counter to reach ARCHIVE_SIZE, so a truncated download
        // is reported as failed.
        if (!connection.MakeRequestForFile(CHttpConnection::METHOD_GET, CKRString(std::string_view(setup.strURL)),
                                           PATH, "", CKRString(std::string_view(setup.strOutput)), &uProgress) ||
            uProgress != ARCHIVE_SIZE)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ARCHIVE_SIZE));
}

void DownloadBare(benchmark::State& state)
{
    Setup& setup = GetSetup();
    // The handle is set up once and reused, so libcurl can keep its connection between iterations;
    // the certificate is checked against the CA file in the nginx folder.
    CURL* pCurl = curl_easy_init();
    const std::string strCAFile = (setup.pathDir / "nginx/ca-cert.pem").string();
    const std::string strURL = setup.strURL + PATH;
    curl_easy_setopt(pCurl, CURLOPT_URL, strURL.c_str());
    curl_easy_setopt(pCurl, CURLOPT_CAINFO, strCAFile.c_str());
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &WriteToFd);
    for (auto _ : state)
    {
        // The output is truncated each iteration and WRITEDATA repointed at this iteration's
        // descriptor.
        int nFd = ::open(setup.strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &nFd);
        if (curl_easy_perform(pCurl) != CURLE_OK)
            state.SkipWithError("download failed");
        ::close(nFd);
    }
    curl_easy_cleanup(pCurl);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ARCHIVE_SIZE));
}

} // namespace

BENCHMARK(DownloadBare)->Name("Download256MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DownloadOurs)->Name("Download256MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

// No setup function: the archive and server are made inside the first benchmark, before its timed
// loop.
BENCH_RATIO_MAIN()
