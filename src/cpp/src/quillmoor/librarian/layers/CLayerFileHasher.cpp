#include "quillmoor/librarian/layers/CLayerFileHasher.h"

#include "krcommon/CMemMapFile_Posix.h"
#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/librarian/layers/ShareWork.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include <fcntl.h>

namespace {

// As large as the read windows of the rest of the librarian: few calls per large file.
constexpr std::size_t READ_BUFFER_BYTES = 1024 * 1024;

struct ContextDeleter
{
    void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
};

// The SHA-256 of a regular file's content, read into the buffer a buffer at a time.
bool HashRegularFile(const char* szPath, EVP_MD_CTX* pContext, std::vector<unsigned char>& rVecBuffer,
                     std::string& rStrHash)
{
    CFileDescriptor objFile;
    if (!objFile.Open(szPath, O_RDONLY))
        return false;
    if (EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) != 1)
        return false;
    std::uint64_t uOffset = 0;
    std::size_t uRead = 0;
    do
    {
        if (!ReadFully(objFile.Get(), rVecBuffer.data(), rVecBuffer.size(), uOffset, &uRead))
            return false;
        if (uRead > 0 && EVP_DigestUpdate(pContext, rVecBuffer.data(), uRead) != 1)
            return false;
        uOffset += uRead;
    } while (uRead == rVecBuffer.size());
    char szHash[2 * 32 + 1];
    if (SHA256_EndHex(pContext, szHash) == nullptr)
        return false;
    rStrHash = szHash;
    return true;
}

} // namespace

std::size_t CLayerFileHasher::AddFile(std::string strPath, std::uint64_t uSize)
{
    m_vecFiles.push_back(File {std::move(strPath), uSize, std::string()});
    return m_vecFiles.size() - 1;
}

void CLayerFileHasher::HashAll(unsigned nThreads)
{
    // The largest first, so no thread is left with a large file while the others are done.
    std::vector<std::size_t> vecOrder(m_vecFiles.size());
    for (std::size_t n = 0; n < vecOrder.size(); ++n)
        vecOrder[n] = n;
    std::stable_sort(vecOrder.begin(), vecOrder.end(),
                     [this](std::size_t a, std::size_t b) { return m_vecFiles[a].uSize > m_vecFiles[b].uSize; });
    ShareWork(vecOrder.size(), std::clamp(nThreads, 1u, MAX_THREADS),
              [this, &vecOrder]
              {
                  return [this, &vecOrder, spContext = std::shared_ptr<EVP_MD_CTX>(EVP_MD_CTX_new(), ContextDeleter()),
                          vecBuffer = std::vector<unsigned char>(READ_BUFFER_BYTES)](std::size_t nAt) mutable
                  {
                      File& rFile = m_vecFiles[vecOrder[nAt]];
                      if (!spContext ||
                          !HashRegularFile(rFile.strPath.c_str(), spContext.get(), vecBuffer, rFile.strHash))
                          rFile.strHash.clear();
                  };
              });
}
