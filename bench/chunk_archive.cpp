// Unpacking a set of chunk archives holding 256 MiB of files into a layer folder, each checked
// against its expected chunk, against the bare work on the same bytes: read(), zlib inflate
// with 1 MiB buffers, write() and OpenSSL SHA-256 of every file. The archives are made before
// anything is timed; each repetition unpacks into a new, empty folder on both sides, so both
// create new files the same way; the folders go when the program ends.
//
// Then an archive of many empty files that turns out to be another chunk, so all it wrote is
// taken back, against creating and removing as many files bare: the ratio stays flat as the
// count grows when taking them back costs the same per file.

#include "BenchRatio.h"

#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CChangeProgress.h"
#include "support/ChunkArchiveBuilder.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int ARCHIVE_COUNT = 16;
constexpr int FILES_PER_ARCHIVE = 4;
constexpr std::size_t FILE_SIZE = 4 * 1024 * 1024; // 16 x 4 x 4 MiB = 256 MiB
constexpr std::size_t PIECE = 1024 * 1024;

struct ArchiveSet
{
    fs::path pathRoot;
    std::vector<fs::path> vecArchives;
    std::vector<CKRString> vecHashes;
    std::uint64_t uTotalBytes = 0;
};

// Text-like content, so inflate has real work to do.
std::string MakeContent(unsigned uSeed)
{
    static const char* const s_aszWords[] = {"layer ", "chunk ", "archive ", "quill ", "moor ", "harbor ",
                                             "light ", "keeper ", "stairs ", "lamp\n", "rope ", "map "};
    std::minstd_rand engine(uSeed);
    std::string strContent;
    strContent.reserve(FILE_SIZE + 16);
    while (strContent.size() < FILE_SIZE)
    {
        strContent += s_aszWords[engine() % 12];
        strContent += static_cast<char>('a' + engine() % 26);
    }
    strContent.resize(FILE_SIZE);
    return strContent;
}

// The folder holding the archives and the unpacked files, removed when main returns.
class CBenchFolder
{
public:
    CBenchFolder()
    {
        const char* szTemp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(szTemp && *szTemp ? szTemp : "/tmp") + "/bench_chunk_archive.XXXXXX";
        if (!::mkdtemp(strTemplate.data()))
            std::abort();
        m_path = strTemplate;
    }
    ~CBenchFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;

    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

ArchiveSet MakeArchives(const fs::path& pathRoot)
{
    ArchiveSet set;
    set.pathRoot = pathRoot;
    for (int nArchive = 0; nArchive < ARCHIVE_COUNT; ++nArchive)
    {
        std::string strRaw;
        for (int nFile = 0; nFile < FILES_PER_ARCHIVE; ++nFile)
            AppendArchiveRecord(strRaw, {"part" + std::to_string(nArchive) + "/file" + std::to_string(nFile) + ".dat",
                                         MakeContent(static_cast<unsigned>(nArchive * FILES_PER_ARCHIVE + nFile + 1))});
        const std::string strArchive = ZlibCompress(strRaw, Z_DEFAULT_COMPRESSION);
        if (strArchive.empty())
            std::abort();
        const fs::path pathArchive = set.pathRoot / ("archive" + std::to_string(nArchive));
        std::ofstream(pathArchive, std::ios::binary)
            .write(strArchive.data(), static_cast<std::streamsize>(strArchive.size()));
        set.vecArchives.push_back(pathArchive);
        set.uTotalBytes += FILE_SIZE * FILES_PER_ARCHIVE;
        // The expected chunk, hashed from a first unpacking.
        const std::shared_ptr<CChunk> spChunk =
            CChunk::ExtractArchive(fs_path_text(pathArchive), fs_path_text(set.pathRoot / "reference"));
        if (!spChunk)
            std::abort();
        set.vecHashes.push_back(spChunk->GetHash());
    }
    fs::remove_all(set.pathRoot / "reference");
    return set;
}

// Made in main before the benchmarks run.
const ArchiveSet* g_pArchives = nullptr;

// A new, empty output folder for the next repetition; the old one goes untimed.
fs::path FreshOutputFolder(benchmark::State& state, const char* szName)
{
    const fs::path pathOut = g_pArchives->pathRoot / szName;
    state.PauseTiming();
    fs::remove_all(pathOut);
    fs::create_directory(pathOut);
    state.ResumeTiming();
    return pathOut;
}

void OurExtraction(benchmark::State& state)
{
    const ArchiveSet& set = *g_pArchives;
    CChangeProgress progress;
    for (auto _ : state)
    {
        const CKRString strLayerDir(std::string_view(FreshOutputFolder(state, "ours").native()));
        for (std::size_t nArchive = 0; nArchive < set.vecArchives.size(); ++nArchive)
        {
            const std::shared_ptr<CChunk> spChunk = CChunk::ExtractArchive(
                CKRString(std::string_view(set.vecArchives[nArchive].native())), strLayerDir, set.vecHashes[nArchive],
                FILE_SIZE * FILES_PER_ARCHIVE, &progress, false);
            if (!spChunk)
                state.SkipWithError("extraction failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.uTotalBytes));
}

// The bare work: inflate into 1 MiB buffers, split records, write() and hash each file.
class BareExtraction
{
public:
    explicit BareExtraction(const fs::path& pathLayer) : m_pathLayer(pathLayer), m_vecOut(PIECE), m_vecIn(PIECE) {}

    bool Extract(const fs::path& pathArchive)
    {
        const int nIn = ::open(pathArchive.c_str(), O_RDONLY | O_CLOEXEC);
        if (nIn < 0)
            return false;
        z_stream zStream {};
        inflateInit(&zStream);
        int nResult = Z_OK;
        while (nResult != Z_STREAM_END)
        {
            if (zStream.avail_in == 0)
            {
                const ssize_t nRead = ::read(nIn, m_vecIn.data(), PIECE);
                if (nRead <= 0)
                    break;
                zStream.next_in = m_vecIn.data();
                zStream.avail_in = static_cast<uInt>(nRead);
            }
            zStream.next_out = m_vecOut.data();
            zStream.avail_out = PIECE;
            nResult = inflate(&zStream, Z_NO_FLUSH);
            if (nResult != Z_OK && nResult != Z_STREAM_END)
                break;
            if (!Take(m_vecOut.data(), PIECE - zStream.avail_out))
                break;
        }
        inflateEnd(&zStream);
        ::close(nIn);
        return nResult == Z_STREAM_END && m_nFd < 0;
    }

private:
    bool Take(const std::uint8_t* pData, std::size_t nCount)
    {
        while (nCount > 0)
        {
            if (m_nFd < 0)
            {
                // Gathering the head and path of the next record.
                const std::size_t nWanted = m_strHead.size() < 10 ? 10 - m_strHead.size()
                                                                   : 10 + PathSize() - m_strHead.size();
                const std::size_t nTaken = std::min(nWanted, nCount);
                m_strHead.append(reinterpret_cast<const char*>(pData), nTaken);
                pData += nTaken;
                nCount -= nTaken;
                if (m_strHead.size() >= 10 && m_strHead.size() == 10 + PathSize() && !OpenFile())
                    return false;
                continue;
            }
            const std::size_t nTaken = static_cast<std::size_t>(std::min<std::uint64_t>(m_uLeft, nCount));
            if (::write(m_nFd, pData, nTaken) != static_cast<ssize_t>(nTaken))
                return false;
            EVP_DigestUpdate(m_pContext, pData, nTaken);
            pData += nTaken;
            nCount -= nTaken;
            m_uLeft -= nTaken;
            if (m_uLeft == 0)
                CloseFile();
        }
        return true;
    }

    std::size_t PathSize() const
    {
        return static_cast<std::uint8_t>(m_strHead[0]) | (static_cast<std::uint8_t>(m_strHead[1]) << 8);
    }

    bool OpenFile()
    {
        std::memcpy(&m_uLeft, m_strHead.data() + 2, sizeof(m_uLeft));
        const fs::path pathFile = m_pathLayer / m_strHead.substr(10);
        fs::create_directories(pathFile.parent_path());
        m_nFd = ::open(pathFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_strHead.clear();
        m_pContext = EVP_MD_CTX_new();
        EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr);
        if (m_uLeft == 0)
            CloseFile();
        return m_nFd >= 0 || m_uLeft == 0;
    }

    void CloseFile()
    {
        unsigned char aDigest[EVP_MAX_MD_SIZE];
        unsigned int uDigest = 0;
        EVP_DigestFinal_ex(m_pContext, aDigest, &uDigest);
        benchmark::DoNotOptimize(aDigest);
        EVP_MD_CTX_free(m_pContext);
        m_pContext = nullptr;
        ::close(m_nFd);
        m_nFd = -1;
    }

    fs::path m_pathLayer;
    std::vector<std::uint8_t> m_vecOut;
    std::vector<std::uint8_t> m_vecIn;
    std::string m_strHead;
    int m_nFd = -1;
    std::uint64_t m_uLeft = 0;
    EVP_MD_CTX* m_pContext = nullptr;
};

void BareZlibWriteSha256(benchmark::State& state)
{
    const ArchiveSet& set = *g_pArchives;
    for (auto _ : state)
    {
        const fs::path pathLayer = FreshOutputFolder(state, "bare");
        for (const fs::path& pathArchive : set.vecArchives)
        {
            BareExtraction extraction(pathLayer);
            if (!extraction.Extract(pathArchive))
                state.SkipWithError("bare extraction failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.uTotalBytes));
}

// An archive of empty records, written beside the archive set once per count.
fs::path WriteEmptyRecordsArchive(int nRecords)
{
    std::string strRaw;
    for (int nRecord = 0; nRecord < nRecords; ++nRecord)
        AppendArchiveRecord(strRaw, {"f" + std::to_string(nRecord), ""});
    const std::string strArchive = ZlibCompress(strRaw, Z_DEFAULT_COMPRESSION);
    const fs::path pathArchive = g_pArchives->pathRoot / ("empty" + std::to_string(nRecords));
    std::ofstream(pathArchive, std::ios::binary).write(strArchive.data(), static_cast<std::streamsize>(strArchive.size()));
    return pathArchive;
}

void OurRefusedArchive(benchmark::State& state)
{
    const int nRecords = static_cast<int>(state.range(0));
    const CKRString strArchive(std::string_view(WriteEmptyRecordsArchive(nRecords).native()));
    const CKRString strOtherHash(std::string(64, '0'));
    for (auto _ : state)
    {
        const CKRString strLayerDir(std::string_view(FreshOutputFolder(state, "refused").native()));
        if (CChunk::ExtractArchive(strArchive, strLayerDir, strOtherHash, 0, nullptr, false))
            state.SkipWithError("the archive was taken");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * nRecords);
}

void BareCreateRemove(benchmark::State& state)
{
    const int nRecords = static_cast<int>(state.range(0));
    std::vector<std::string> vecPaths;
    for (auto _ : state)
    {
        const fs::path pathLayer = FreshOutputFolder(state, "refused_bare");
        vecPaths.clear();
        for (int nRecord = 0; nRecord < nRecords; ++nRecord)
        {
            vecPaths.push_back((pathLayer / ("f" + std::to_string(nRecord))).native());
            const int nFd = ::open(vecPaths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (nFd < 0)
                state.SkipWithError("create failed");
            ::close(nFd);
        }
        for (auto it = vecPaths.rbegin(); it != vecPaths.rend(); ++it)
            ::unlink(it->c_str());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * nRecords);
}

} // namespace

// One unpacking of the whole set per repetition; on a busy machine, interleave the sides with
// --benchmark_enable_random_interleaving=true.
void Options(benchmark::internal::Benchmark* pBenchmark)
{
    pBenchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
}
BENCHMARK(OurExtraction)->Name("UnpackArchives/ours")->Apply(Options);
BENCHMARK(BareZlibWriteSha256)->Name("UnpackArchives/bare")->Apply(Options);
BENCHMARK(OurRefusedArchive)->Name("RefusedArchiveCleanUp/ours")->Arg(10000)->Arg(40000)->Apply(Options);
BENCHMARK(BareCreateRemove)->Name("RefusedArchiveCleanUp/bare")->Arg(10000)->Arg(40000)->Apply(Options);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    {
        const CBenchFolder folder;
        const ArchiveSet set = MakeArchives(folder.Path());
        g_pArchives = &set;
        benchratio::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios();
        g_pArchives = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
