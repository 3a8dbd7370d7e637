#include "quillmoor/librarian/layers/CLayerFileHasher.h"

#include "krcommon/CFolderDescriptor.h"
#include "krcommon/CMemMapFile_Posix.h"
#include "krcommon/CSHA256Hasher.h"
#include "krcommon/platform/RetryOnEintr.h"
#include "quillmoor/librarian/layers/ShareWork.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// As large as the read windows of the rest of the librarian: few calls per large file; a queue of
// small files reads into no more than its largest file needs.
constexpr std::size_t READ_BUFFER_BYTES = 1024 * 1024;

struct ContextDeleter
{
    void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
};

struct DigestDeleter
{
    void operator()(EVP_MD* pDigest) const { EVP_MD_free(pDigest); }
};

// The SHA-256 of an open regular file's content, read into the buffer a buffer at a time up to
// its end. A read that comes back short at or past the size the file had when it was opened is
// its end, so a small file takes one read.
bool HashOpenFile(const CFileDescriptor& rFile, const EVP_MD* pDigest, EVP_MD_CTX* pContext,
                  std::vector<unsigned char>& rVecBuffer, char (&rSzHash)[2 * 32 + 1])
{
    if (EVP_DigestInit_ex(pContext, pDigest, nullptr) != 1)
        return false;
    std::uint64_t uOffset = 0;
    for (;;)
    {
        const ssize_t nRead = RetryOnEintr(
            [&] { return ::pread(rFile.Get(), rVecBuffer.data(), rVecBuffer.size(), static_cast<off_t>(uOffset)); });
        if (nRead < 0)
            return false;
        if (nRead == 0)
            break;
        if (EVP_DigestUpdate(pContext, rVecBuffer.data(), static_cast<std::size_t>(nRead)) != 1)
            return false;
        uOffset += static_cast<std::uint64_t>(nRead);
        if (static_cast<std::size_t>(nRead) < rVecBuffer.size() && uOffset >= rFile.GetSizeAtOpen())
            break;
    }
    return SHA256_EndHex(pContext, rSzHash) != nullptr;
}

// The folder of the file last hashed on a thread, kept open so that the next file in it is opened
// by its name alone.
class CHashFolder
{
public:
    // The file at strPath opened through its folder; false when it is no regular file.
    bool OpenFile(const std::string& strPath, CFileDescriptor& rFile)
    {
        const std::size_t nSlash = strPath.rfind('/');
        if (nSlash == std::string::npos)
            return rFile.Open(strPath.c_str(), O_RDONLY);
        const std::string_view strFolder(strPath.data(), nSlash == 0 ? 1 : nSlash);
        if (!m_folder.IsOpen() || strFolder != m_strFolder)
        {
            m_strFolder = strFolder;
            if (!m_folder.OpenAt(AT_FDCWD, m_strFolder.c_str()))
                return false;
        }
        return rFile.OpenForReadingAt(m_folder.Get(), strPath.c_str() + nSlash + 1);
    }

private:
    CFolderDescriptor m_folder;
    std::string m_strFolder;
};

} // namespace

std::size_t CLayerFileHasher::AddFile(std::string_view strPath, std::uint64_t uSize, bool bOnlyOfThatSize)
{
    m_vecFiles.push_back(File {m_strPaths.size(), strPath.size(), uSize, bOnlyOfThatSize, NOT_OPENED, {}});
    m_strPaths += strPath;
    return m_vecFiles.size() - 1;
}

void CLayerFileHasher::FullPath(const File& rFile, std::string& rStrPath) const
{
    rStrPath = m_strFolder;
    if (!rStrPath.empty() && rStrPath.back() != '/')
        rStrPath += '/';
    rStrPath.append(m_strPaths, rFile.nPathStart, rFile.nPathLength);
}

void CLayerFileHasher::HashAll(unsigned nThreads)
{
    // The largest first, so no thread is left with a large file while the others are done; files
    // of one size grouped by folder, so a thread takes the next ones from the folder it has open.
    struct Key
    {
        std::uint64_t uSize;
        std::size_t nFolder;
        std::size_t nFile;
    };
    std::vector<Key> vecKeys(m_vecFiles.size());
    for (std::size_t n = 0; n < vecKeys.size(); ++n)
    {
        const std::string_view strPath(m_strPaths.data() + m_vecFiles[n].nPathStart, m_vecFiles[n].nPathLength);
        const std::size_t nSlash = strPath.rfind('/');
        vecKeys[n] = Key {m_vecFiles[n].uSize,
                          std::hash<std::string_view>()(strPath.substr(0, nSlash == std::string_view::npos ? 0 : nSlash)), n};
    }
    std::sort(vecKeys.begin(), vecKeys.end(),
              [](const Key& rA, const Key& rB)
              {
                  if (rA.uSize != rB.uSize)
                      return rA.uSize > rB.uSize;
                  return rA.nFolder != rB.nFolder ? rA.nFolder < rB.nFolder : rA.nFile < rB.nFile;
              });
    std::vector<std::size_t> vecOrder(vecKeys.size());
    for (std::size_t n = 0; n < vecOrder.size(); ++n)
        vecOrder[n] = vecKeys[n].nFile;
    const std::size_t uBufferBytes = std::clamp<std::uint64_t>(
        vecOrder.empty() ? 1 : m_vecFiles[vecOrder.front()].uSize + 1, 4096, READ_BUFFER_BYTES);
    const unsigned nCores = std::max(std::thread::hardware_concurrency(), 1u);
    ShareWork(vecOrder.size(), std::clamp(nThreads, 1u, std::min(MAX_THREADS, nCores)),
              [this, &vecOrder, uBufferBytes]
              {
                  // The digest is fetched once per thread: a fetch by name for every small file
                  // costs more than hashing it.
                  return [this, &vecOrder, spContext = std::shared_ptr<EVP_MD_CTX>(EVP_MD_CTX_new(), ContextDeleter()),
                          spDigest = std::shared_ptr<EVP_MD>(EVP_MD_fetch(nullptr, "SHA256", nullptr), DigestDeleter()),
                          vecBuffer = std::vector<unsigned char>(uBufferBytes),
                          spFolder = std::make_shared<CHashFolder>(), strPath = std::string()](std::size_t nAt) mutable
                  {
                      File& rFile = m_vecFiles[vecOrder[nAt]];
                      rFile.szHash[0] = '\0';
                      FullPath(rFile, strPath);
                      CFileDescriptor objFile;
                      if (!spFolder->OpenFile(strPath, objFile))
                          return;
                      rFile.uSizeAtOpen = objFile.GetSizeAtOpen();
                      if ((rFile.bOnlyOfThatSize && rFile.uSizeAtOpen != rFile.uSize) || !spContext || !spDigest ||
                          !HashOpenFile(objFile, spDigest.get(), spContext.get(), vecBuffer, rFile.szHash))
                          rFile.szHash[0] = '\0';
                  };
              });
}
