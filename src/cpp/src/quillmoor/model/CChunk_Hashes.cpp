#include "quillmoor/model/CChunk.h"

#include "krcommon/CSHA256Hasher.h"
#include "krcommon/platform/RetryOnEintr.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CValidationReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t HASH_READ_SIZE = 1024 * 1024;
// Threads that hash one chunk's files, this one included.
constexpr std::size_t MAX_HASH_THREADS = 4;

// Hashes a plain file with one open, one fstat and read() into the caller's buffer. False, with
// nothing logged, for anything else (missing, a folder, a link, a special file, a read error):
// the caller then takes the checked path, which logs what it finds.
bool HashPlainFile(const krpath& pathFilename, std::vector<unsigned char>& rVecBuffer, CKRString& rStrHash,
                   std::uint64_t& ruSize)
{
    const int nFd =
        RetryOnEintr([&] { return ::open(pathFilename.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (nFd < 0)
        return false;
    struct stat st;
    bool bHashed = ::fstat(nFd, &st) == 0 && S_ISREG(st.st_mode);
    CSHA256Hasher hasher;
    bHashed = bHashed && hasher.StartHashing();
    while (bHashed)
    {
        const ssize_t nRead = RetryOnEintr([&] { return ::read(nFd, rVecBuffer.data(), rVecBuffer.size()); });
        if (nRead <= 0)
        {
            bHashed = nRead == 0;
            break;
        }
        bHashed = hasher.ConsumeData(rVecBuffer.data(), static_cast<std::uint32_t>(nRead));
    }
    ::close(nFd);
    if (!bHashed || !hasher.FinishHashing())
        return false;
    rStrHash = hasher.GetHash();
    ruSize = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Hashes the plain files of the list on a few threads (hashing is what a chunk's update spends
// its time on), each file once, each thread with its own buffer. Marks the files it hashed.
void HashPlainFiles(const krpath& pathBaseDir, std::vector<CChunk::CFile>& vecFiles, std::vector<char>& rVecHashed)
{
    std::atomic<std::size_t> aNext{0};
    const auto HashSome = [&]() {
        std::vector<unsigned char> vecBuffer(HASH_READ_SIZE);
        for (std::size_t nIndex = aNext++; nIndex < vecFiles.size(); nIndex = aNext++)
        {
            CChunk::CFile& rFile = vecFiles[nIndex];
            rVecHashed[nIndex] = HashPlainFile(pathBaseDir / krpath(rFile.m_strPath.View()), vecBuffer,
                                               rFile.m_strHash, rFile.m_uSize);
        }
    };
    const std::size_t nHelpers =
        std::min<std::size_t>({MAX_HASH_THREADS - 1, std::max(1u, std::thread::hardware_concurrency()) - 1,
                               vecFiles.empty() ? 0 : vecFiles.size() - 1});
    std::vector<std::thread> vecHelpers;
    vecHelpers.reserve(nHelpers);
    try
    {
        while (vecHelpers.size() < nHelpers)
            vecHelpers.emplace_back(HashSome);
    }
    catch (const std::system_error&)
    {
        // Fewer helpers: this thread hashes what they don't.
    }
    HashSome();
    for (std::thread& rHelper : vecHelpers)
        rHelper.join();
}

} // namespace

bool CChunk::ComputeHashesAndSizes(const krpath& pathBaseDir, std::vector<CFile>& vecFiles)
{
    std::vector<char> vecHashed(vecFiles.size(), 0);
    HashPlainFiles(pathBaseDir, vecFiles, vecHashed);
    for (std::size_t nIndex = 0; nIndex < vecFiles.size(); ++nIndex)
    {
        CFile& rFile = vecFiles[nIndex];
        if (vecHashed[nIndex])
            continue;
        const krpath pathFilename = pathBaseDir / krpath(rFile.m_strPath.View());
        if (!fs_exists(pathFilename))
        {
            rFile.m_bInvalid = true;
            continue;
        }
        if (KR_IS_FALSE(!fs_is_directory(pathFilename)))
        {
            rFile.m_bInvalid = true;
            continue;
        }
        rFile.m_uSize = fs_file_size(pathFilename);
        const CKRString strFilename = fs_path_text(pathFilename);
        if (KR_CALL_FAILED(CSHA256Hasher::HashFile(strFilename, rFile.m_strHash)))
            return false;
    }
    return true;
}

bool CChunk::ComputeHash(const krpath& pathBaseDir, std::vector<CFile>& vecFiles, CKRString& rStrHash)
{
    std::stable_sort(vecFiles.begin(), vecFiles.end(),
                     [](const CFile& rLeft, const CFile& rRight) { return rLeft.m_strPath < rRight.m_strPath; });
    if (KR_CALL_FAILED(ComputeHashesAndSizes(pathBaseDir, vecFiles)))
        return false;

    std::vector<PathHash> vecPathHashes;
    vecPathHashes.reserve(vecFiles.size());
    for (const CFile& rFile : vecFiles)
        vecPathHashes.emplace_back(rFile.m_strPath, rFile.m_strHash);
    return HashOfFiles(std::move(vecPathHashes), rStrHash);
}

bool CChunk::HashOfFiles(std::vector<PathHash> vecFiles, CKRString& rStrHash)
{
    std::vector<PathHashView> vecViews;
    vecViews.reserve(vecFiles.size());
    for (const PathHash& rFile : vecFiles)
        vecViews.emplace_back(rFile.first.View(), rFile.second.View());
    return HashOfFiles(std::move(vecViews), rStrHash);
}

bool CChunk::HashOfFiles(std::vector<PathHashView> vecFiles, CKRString& rStrHash)
{
    std::stable_sort(vecFiles.begin(), vecFiles.end(),
                     [](const PathHashView& rLeft, const PathHashView& rRight) { return rLeft.first < rRight.first; });
    CSHA256Hasher hasher;
    if (KR_CALL_FAILED(hasher.StartHashing()))
        return false;
    // Each text up to a NUL, as a raw UTF-8 string is consumed.
    const auto Consume = [&hasher](std::string_view strText)
    {
        strText = strText.substr(0, strText.find('\0'));
        return hasher.ConsumeData(strText.data(), static_cast<std::uint32_t>(strText.size()));
    };
    for (const PathHashView& rFile : vecFiles)
    {
        if (KR_CALL_FAILED(Consume(rFile.first)))
            return false;
    }
    for (const PathHashView& rFile : vecFiles)
    {
        if (KR_CALL_FAILED(Consume(rFile.second)))
            return false;
    }
    if (KR_CALL_FAILED(hasher.FinishHashing()))
        return false;
    rStrHash = hasher.GetHash();
    return true;
}

bool CChunk::UpdateHashesAndSizes()
{
    // A chunk that carries its hash and size (one just extracted) is taken as it stands.
    if (!m_strHash.empty() && m_uChunkSize > 0)
        return true;
    m_strHash.clear();
    m_uChunkSize = 0;
    // ComputeHash reads each file's hash and size as it goes: every file is read once.
    if (KR_CALL_FAILED(ComputeHash(m_strChunkDir, m_vecFiles, m_strHash)))
        return false;
    return true;
}

bool CChunk::ValidateHashes(CValidationReport& rOutput, CKRString* pStrComputedHash) const
{
    if (KR_IS_FALSE(!m_strChunkDir.empty()))
        return false;
    std::vector<CFile> vecFiles;
    vecFiles.reserve(m_vecFiles.size());
    for (const CFile& rFile : m_vecFiles)
        vecFiles.emplace_back(rFile.m_strPath, CKRString(), 0);

    if (KR_CALL_FAILED(ComputeHashesAndSizes(m_strChunkDir, vecFiles)))
        return false;
    for (std::size_t nIndex = 0; nIndex < vecFiles.size(); ++nIndex)
    {
        const CFile& rComputed = vecFiles[nIndex];
        const CFile& rStored = m_vecFiles[nIndex];
        if (rComputed.m_bInvalid)
            rOutput.AddLine(CKRString::FormatString("File is invalid: %s", rComputed.m_strPath.c_str()));
        else if (rComputed.m_strHash != rStored.m_strHash)
            rOutput.AddLine(CKRString::FormatString("File hashes do not match: (%s, %s) (%s, %s)",
                                                    rComputed.m_strPath.c_str(), rStored.m_strPath.c_str(),
                                                    rStored.m_strHash.c_str(), rComputed.m_strHash.c_str()));
    }
    if (!pStrComputedHash)
        return true;
    if (KR_CALL_FAILED(ComputeHash(m_strChunkDir, vecFiles, *pStrComputedHash)))
        return false;
    return true;
}
