// An install end to end through the librarian program, timed from the authorization to FINISHED,
// against the bare work on the same archives from the same nginx HTTPS chunk server: libcurl
// fetching each archive (the certificate checked against the same CA), zlib inflating it as it
// arrives, write() storing each file and OpenSSL SHA-256 over each file, checked against the
// hash the warehouse lists, as the librarian checks it. Products of 64 MiB and 256 MiB of mixed
// content; for each install of ours the program's peak resident memory (VmHWM) is reported, which
// must stay under 64 MiB and not grow with the product. One untimed install of each side goes
// first, so neither pays alone for the first use of page-cache memory on this virtual machine.
//
// The program binds its fixed port and so does every test of it: run this where nothing else
// does, e.g. `unshare -n sh -c 'ip link set lo up && bench/bench_librarian_install'`.

#include "BenchRatio.h"
#include "LibrarianBenchPeers.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

namespace fs = std::filesystem;

struct BenchProduct
{
    std::string strName;
    std::string strPointer;
    std::vector<MadeLayer> vecLayers;
    std::vector<long> vecPeakKiB; // one for each install of ours
};

std::unique_ptr<benchpeers::LibrarianBenchPeers> g_spPeers;
std::vector<std::unique_ptr<BenchProduct>> g_vecProducts;

// The bare install: one archive after the other over one libcurl handle, each inflated as its
// bytes arrive, its records written with write() and hashed with OpenSSL on the way.
class BareInstall
{
public:
    BareInstall(const fs::path& pathDestination, const std::vector<MadeLayer>& vecLayers)
        : m_pathDestination(pathDestination), m_vecOutput(256 * 1024)
    {
        for (const MadeLayer& rLayer : vecLayers)
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                for (const MadeFile& rFile : rChunk.vecFiles)
                    m_mapExpected[rFile.strPath] = rFile.strHash;
        m_pCurl = curl_easy_init();
        m_pDigest = EVP_MD_CTX_new();
    }
    ~BareInstall()
    {
        curl_easy_cleanup(m_pCurl);
        EVP_MD_CTX_free(m_pDigest);
    }
    BareInstall(const BareInstall&) = delete;
    BareInstall& operator=(const BareInstall&) = delete;

    // False with the reason in Error() on a failed fetch, a broken archive or a file whose hash
    // is not the listed one.
    bool Run(const std::vector<std::string>& vecURLs, const std::string& strCAFile)
    {
        m_setDirs.clear();
        fs::create_directories(m_pathDestination);
        curl_easy_setopt(m_pCurl, CURLOPT_CAINFO, strCAFile.c_str());
        curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_pCurl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &BareInstall::OnData);
        curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, this);
        for (const std::string& strURL : vecURLs)
        {
            std::memset(&m_zstream, 0, sizeof(m_zstream));
            if (inflateInit(&m_zstream) != Z_OK)
                return Fail("inflateInit");
            m_ePhase = PHASE_HEADER;
            m_nHave = 0;
            m_bEnded = false;
            curl_easy_setopt(m_pCurl, CURLOPT_URL, strURL.c_str());
            const CURLcode eResult = curl_easy_perform(m_pCurl);
            inflateEnd(&m_zstream);
            if (eResult != CURLE_OK)
                return Fail(m_strError.empty() ? curl_easy_strerror(eResult) : m_strError);
            if (!m_bEnded || m_ePhase != PHASE_HEADER || m_nHave != 0)
                return Fail("archive cut short: " + strURL);
        }
        return true;
    }
    const std::string& Error() const { return m_strError; }

private:
    enum Phase
    {
        PHASE_HEADER,
        PHASE_PATH,
        PHASE_DATA,
    };
    static constexpr std::size_t HEADER_SIZE = 10; // 16-bit path length, 64-bit size

    static std::size_t OnData(char* pData, std::size_t nSize, std::size_t nCount, void* pUser)
    {
        auto* pThis = static_cast<BareInstall*>(pUser);
        return pThis->Inflate(reinterpret_cast<unsigned char*>(pData), nSize * nCount) ? nSize * nCount : 0;
    }

    bool Inflate(unsigned char* pData, std::size_t nBytes)
    {
        m_zstream.next_in = pData;
        m_zstream.avail_in = static_cast<uInt>(nBytes);
        while (m_zstream.avail_in > 0 && !m_bEnded)
        {
            m_zstream.next_out = m_vecOutput.data();
            m_zstream.avail_out = static_cast<uInt>(m_vecOutput.size());
            const int nResult = inflate(&m_zstream, Z_NO_FLUSH);
            if (nResult != Z_OK && nResult != Z_STREAM_END)
                return Fail("inflate failed");
            m_bEnded = nResult == Z_STREAM_END;
            if (!Consume(m_vecOutput.data(), m_vecOutput.size() - m_zstream.avail_out))
                return false;
        }
        return true;
    }

    bool Consume(const unsigned char* pData, std::size_t nBytes)
    {
        while (nBytes > 0)
        {
            std::size_t nTake = 0;
            switch (m_ePhase)
            {
            case PHASE_HEADER:
                nTake = std::min(nBytes, HEADER_SIZE - m_nHave);
                std::memcpy(m_aHeader + m_nHave, pData, nTake);
                m_nHave += nTake;
                if (m_nHave == HEADER_SIZE)
                {
                    m_nPathSize = static_cast<std::size_t>(m_aHeader[0] | (m_aHeader[1] << 8));
                    m_uRemaining = 0;
                    for (int nByte = 7; nByte >= 0; --nByte)
                        m_uRemaining = (m_uRemaining << 8) | m_aHeader[2 + nByte];
                    m_strPath.clear();
                    m_nHave = 0;
                    m_ePhase = PHASE_PATH;
                }
                break;
            case PHASE_PATH:
                nTake = std::min(nBytes, m_nPathSize - m_strPath.size());
                m_strPath.append(reinterpret_cast<const char*>(pData), nTake);
                if (m_strPath.size() == m_nPathSize && !OpenFile())
                    return false;
                break;
            case PHASE_DATA:
                nTake = static_cast<std::size_t>(std::min<std::uint64_t>(nBytes, m_uRemaining));
                if (::write(m_nFd, pData, nTake) != static_cast<ssize_t>(nTake))
                    return Fail("write failed: " + m_strPath);
                EVP_DigestUpdate(m_pDigest, pData, nTake);
                m_uRemaining -= nTake;
                if (m_uRemaining == 0 && !CloseFile())
                    return false;
                break;
            }
            pData += nTake;
            nBytes -= nTake;
        }
        // A record of an empty file may be complete with no byte after its path.
        return m_ePhase != PHASE_DATA || m_uRemaining > 0 || CloseFile();
    }

    bool OpenFile()
    {
        for (std::size_t nAt = m_strPath.find('/'); nAt != std::string::npos; nAt = m_strPath.find('/', nAt + 1))
        {
            const std::string strDir = m_strPath.substr(0, nAt);
            if (m_setDirs.insert(strDir).second)
                ::mkdir((m_pathDestination / strDir).c_str(), 0777);
        }
        m_nFd = ::open((m_pathDestination / m_strPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_nFd < 0)
            return Fail("open failed: " + m_strPath);
        EVP_DigestInit_ex(m_pDigest, EVP_sha256(), nullptr);
        m_ePhase = PHASE_DATA;
        return true;
    }

    bool CloseFile()
    {
        ::close(m_nFd);
        m_nFd = -1;
        unsigned char aDigest[EVP_MAX_MD_SIZE];
        unsigned int uSize = 0;
        EVP_DigestFinal_ex(m_pDigest, aDigest, &uSize);
        static const char s_szHex[] = "0123456789abcdef";
        std::string strHex;
        for (unsigned int i = 0; i < uSize; ++i)
        {
            strHex += s_szHex[aDigest[i] >> 4];
            strHex += s_szHex[aDigest[i] & 15];
        }
        const auto it = m_mapExpected.find(m_strPath);
        if (it == m_mapExpected.end() || it->second != strHex)
            return Fail("content differs: " + m_strPath);
        m_ePhase = PHASE_HEADER;
        return true;
    }

    bool Fail(const std::string& strError)
    {
        m_strError = strError;
        return false;
    }

    fs::path m_pathDestination;
    std::unordered_map<std::string, std::string> m_mapExpected;
    CURL* m_pCurl = nullptr;
    EVP_MD_CTX* m_pDigest = nullptr;
    z_stream m_zstream {};
    std::vector<unsigned char> m_vecOutput;
    bool m_bEnded = false;
    Phase m_ePhase = PHASE_HEADER;
    unsigned char m_aHeader[HEADER_SIZE] = {};
    std::size_t m_nHave = 0;
    std::size_t m_nPathSize = 0;
    std::uint64_t m_uRemaining = 0;
    std::string m_strPath;
    int m_nFd = -1;
    std::unordered_set<std::string> m_setDirs;
    std::string m_strError;
};

// Earlier writes still on their way to the disk would otherwise land in the next timing.
void Settle(const fs::path& pathRemove)
{
    std::error_code ec;
    fs::remove_all(pathRemove, ec);
    ::sync();
}

// QM_BENCH_PROGRAM names another program to start instead, such as a script that runs the
// librarian under strace or perf.
std::string ProgramToStart()
{
    const char* szProgram = std::getenv("QM_BENCH_PROGRAM");
    return szProgram && *szProgram ? szProgram : QM_CONTENT_LIBRARIAN_PROGRAM;
}

// One install of ours, from an empty product folder: its seconds from the authorization to
// FINISHED, the program's peak memory when it answered, when the install was costed and at the
// end, and the processor time the install took.
struct OurInstall
{
    double dSeconds = 0;
    double dProcessorSeconds = 0;
    long nStartKiB = -1;
    long nReadyKiB = -1;
    long nPeakKiB = -1;
};

bool InstallOnce(const BenchProduct& rProduct, OurInstall& rInstall)
{
    Settle(g_spPeers->ProductDir(rProduct.strName));
    if (!g_spPeers->StartProgram(ProgramToStart()))
        return false;
    rInstall.nStartKiB = g_spPeers->PeakResidentKiB();
    const bool bCosted = g_spPeers->CostInstall(rProduct.strPointer);
    rInstall.nReadyKiB = g_spPeers->PeakResidentKiB();
    const double dReadyProcessor = g_spPeers->ProcessorSeconds();
    if (!bCosted || !g_spPeers->AuthorizeInstall(rProduct.strPointer, rInstall.dSeconds))
        return false;
    rInstall.nPeakKiB = g_spPeers->PeakResidentKiB();
    rInstall.dProcessorSeconds = g_spPeers->ProcessorSeconds() - dReadyProcessor;
    g_spPeers->StopProgram();
    return true;
}

std::vector<std::string> ArchiveURLs(const BenchProduct& rProduct)
{
    std::vector<std::string> vecURLs;
    for (const MadeLayer& rLayer : rProduct.vecLayers)
        for (const MadeChunk& rChunk : rLayer.vecChunks)
            vecURLs.push_back(g_spPeers->ArchiveURL(rProduct.strName, rChunk));
    return vecURLs;
}

fs::path BareDestination()
{
    return g_spPeers->Dir() / "bare";
}

void InstallOurs(benchmark::State& state, BenchProduct* pProduct)
{
    for (auto _ : state)
    {
        OurInstall install;
        if (!InstallOnce(*pProduct, install))
        {
            state.SkipWithError(g_spPeers->Error().c_str());
            break;
        }
        pProduct->vecPeakKiB.push_back(install.nPeakKiB);
        state.counters["start_MiB"] = static_cast<double>(install.nStartKiB) / 1024;
        state.counters["ready_MiB"] = static_cast<double>(install.nReadyKiB) / 1024;
        state.counters["peak_MiB"] = static_cast<double>(install.nPeakKiB) / 1024;
        state.counters["program_cpu_s"] = install.dProcessorSeconds;
        state.SetIterationTime(install.dSeconds);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * benchpeers::ContentBytes(pProduct->vecLayers)));
}

void InstallBare(benchmark::State& state, BenchProduct* pProduct)
{
    const std::vector<std::string> vecURLs = ArchiveURLs(*pProduct);
    BareInstall bare(BareDestination(), pProduct->vecLayers);
    for (auto _ : state)
    {
        Settle(BareDestination());
        const auto timeStart = std::chrono::steady_clock::now();
        if (!bare.Run(vecURLs, g_spPeers->CAFile().native()))
        {
            state.SkipWithError(bare.Error().c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - timeStart).count());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * benchpeers::ContentBytes(pProduct->vecLayers)));
}

// On this virtual machine the first write to memory the system has not used before costs many
// times a later one (the host maps the page then), so whichever side ran first would pay for
// filling the page cache: one untimed install of each side, of the largest product, goes first.
void WarmUp(const BenchProduct& rProduct)
{
    OurInstall install;
    if (!InstallOnce(rProduct, install))
    {
        std::fprintf(stderr, "warm-up install failed: %s\n", g_spPeers->Error().c_str());
        std::exit(1);
    }
    BareInstall bare(BareDestination(), rProduct.vecLayers);
    const auto timeStart = std::chrono::steady_clock::now();
    if (!bare.Run(ArchiveURLs(rProduct), g_spPeers->CAFile().native()))
    {
        std::fprintf(stderr, "warm-up bare install failed: %s\n", bare.Error().c_str());
        std::exit(1);
    }
    std::printf("warm-up, %s: ours %.0f ms, bare %.0f ms (not counted)\n", rProduct.strName.c_str(),
                install.dSeconds * 1000,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - timeStart).count());
    Settle(g_spPeers->ProductDir(rProduct.strName));
    Settle(BareDestination());
}

void PrintPeaks()
{
    for (const auto& spProduct : g_vecProducts)
    {
        std::vector<long> vecPeaks = spProduct->vecPeakKiB;
        if (vecPeaks.empty())
            continue;
        std::sort(vecPeaks.begin(), vecPeaks.end());
        std::printf("peak resident memory of the librarian, %s (%.0f MiB): median %.1f MiB, highest %.1f MiB"
                    " over %zu installs\n",
                    spProduct->strName.c_str(),
                    static_cast<double>(benchpeers::ContentBytes(spProduct->vecLayers)) / (1 << 20),
                    static_cast<double>(vecPeaks[vecPeaks.size() / 2]) / 1024,
                    static_cast<double>(vecPeaks.back()) / 1024, vecPeaks.size());
    }
}

// Makes and publishes both products and registers a pair of benchmarks for each.
void StartPeers()
{
    g_spPeers = std::make_unique<benchpeers::LibrarianBenchPeers>();
    if (!g_spPeers->Start())
    {
        std::fprintf(stderr, "%s\n", g_spPeers->Error().c_str());
        std::exit(1);
    }
    for (const int nMiB : {64, 256})
    {
        auto spProduct = std::make_unique<BenchProduct>();
        spProduct->strName = "prod" + std::to_string(nMiB);
        spProduct->strPointer = "demo" + std::to_string(nMiB);
        spProduct->vecLayers = benchpeers::MakeMixedLayers(static_cast<unsigned>(nMiB), std::uint64_t(nMiB) << 20);
        g_spPeers->Publish(spProduct->strName, spProduct->strPointer, spProduct->vecLayers);
        std::size_t nFiles = 0;
        std::size_t nChunks = 0;
        std::uint64_t uArchiveBytes = 0;
        for (const MadeLayer& rLayer : spProduct->vecLayers)
        {
            nChunks += rLayer.vecChunks.size();
            for (const MadeChunk& rChunk : rLayer.vecChunks)
            {
                nFiles += rChunk.vecFiles.size();
                uArchiveBytes += rChunk.strArchive.size();
            }
        }
        std::printf("%s: %zu files in %zu chunks of %zu layers, %.1f MiB of content in %.1f MiB of archives\n",
                    spProduct->strName.c_str(), nFiles, nChunks, spProduct->vecLayers.size(),
                    static_cast<double>(benchpeers::ContentBytes(spProduct->vecLayers)) / (1 << 20),
                    static_cast<double>(uArchiveBytes) / (1 << 20));
        const std::string strCase = "Install" + std::to_string(nMiB) + "MiB";
        for (const bool bOurs : {false, true})
        {
            benchmark::RegisterBenchmark((strCase + (bOurs ? "/ours" : "/bare")).c_str(),
                                         bOurs ? &InstallOurs : &InstallBare, spProduct.get())
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
        g_vecProducts.push_back(std::move(spProduct));
    }
    WarmUp(*g_vecProducts.back());
    std::atexit([] {
        PrintPeaks();
        g_spPeers.reset();
    });
}

} // namespace

BENCH_RATIO_MAIN_WITH_SETUP(StartPeers)
