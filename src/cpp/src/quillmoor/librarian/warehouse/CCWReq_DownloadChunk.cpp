/*
 * Fetches one chunk's archive into a folder, under a file named after the chunk's hash. It skips
 * the network when a file of the announced size is already there. Each MakeRequest call is one
 * attempt: it checks the hash and the folder, lets ChooseServer pick a URL, then streams the body
 * to disk through the client's HTTP connection, adding to the shared progress counter. The growing
 * file made in the constructor is then either told the final size or cut. MakeRequest must run on
 * the client's request thread, because the client hands out its connection only there.
 */
#include "quillmoor/librarian/warehouse/CCWReq_DownloadChunk.h"

#include "krcommon/CGrowingFile.h"
#include "krcommon/SaturatingAdd.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/documents/CChunkArchiveReader.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"
#include "quillmoor/services/ContentPaths.h"
#include "quillmoor/model/CChangeProgress.h"

#include <filesystem>
#include <new>
#include <system_error>

CCWReq_DownloadChunk::CCWReq_DownloadChunk(const CKRString& rStrProductName, const CKRString& rStrArchivesDir,
                                           CChangeProgress* pProgress, const std::shared_ptr<CChunk>& spChunk)
    : m_strProductName(rStrProductName), m_spChunk(spChunk), m_strArchivesDir(rStrArchivesDir), m_pProgress(pProgress),
      m_spArriving(new (std::nothrow) CGrowingFile)
{
}

CCWReq_DownloadChunk::~CCWReq_DownloadChunk()
{
    if (m_spArriving)
        m_spArriving->Cut();
}

CKRString CCWReq_DownloadChunk::ArchivePathOf(const CKRString& rStrArchivesDir, const CChunk& rChunk)
{
    // This joins the folder and the hash in the same way as MakeRequest, so a caller finds the
    // file an attempt writes.
    return fs_path_text(krpath(rStrArchivesDir.ToStdString()) / rChunk.GetHash().ToStdString());
}

bool CCWReq_DownloadChunk::ChooseServer(CContentWarehouseClient* pCWClient, CKRString& rStrServerURL)
{
    const std::vector<CKRString>& vecAddresses = m_spChunk->GetAddresses();
    // With two or more addresses, each attempt moves to the next one. m_nAddressIndex starts at
    // -1, so three addresses give 0, 1, 2, 0, and so on across retries.
    if (vecAddresses.size() >= 2)
    {
        m_nAddressIndex = (m_nAddressIndex < 0) ? 0 : (m_nAddressIndex + 1) % static_cast<int>(vecAddresses.size());
        rStrServerURL = vecAddresses[static_cast<std::size_t>(m_nAddressIndex)];
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Using download address %d: %s", m_nAddressIndex, rStrServerURL.c_str());
    }
    else if (vecAddresses.size() == 1)
    {
        // A single address is used on every attempt, and the index stays untouched.
        rStrServerURL = vecAddresses[0];
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Using only download address: %s", rStrServerURL.c_str());
    }
    else
    {
        // When the chunk has no addresses of its own, the client supplies a chunk server. A
        // failure here fails the attempt, and the client counts it like any other failed attempt.
        if (KR_CALL_FAILED(pCWClient->GetChunkDownloadURL(&rStrServerURL)))
            return false;
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Using standard download address: %s", rStrServerURL.c_str());
    }
    if (rStrServerURL.find(':') == CKRString::npos)
        rStrServerURL = "https://" + rStrServerURL;
    return true;
}

bool CCWReq_DownloadChunk::MakeRequest(CContentWarehouseClient* pCWClient)
{
    // A null client, a null chunk or an empty folder fails the attempt before any filesystem or
    // network work.
    if (KR_HANDED_IN_NULL(pCWClient) || KR_IS_NULL(m_spChunk) || KR_IS_FALSE(!m_strArchivesDir.empty()))
        return false;
    // The hash names the archive file, so it must be a real hash.
    if (!IsValidContentHash(m_spChunk->GetHash().View()))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Chunk hash '%s' is not a valid content hash.", m_spChunk->GetHash().c_str());
        return false;
    }
    CHttpConnection* pHttpConnection = pCWClient->GetHttpConnection();
    if (KR_IS_NULL(pHttpConnection))
        return false;
    const krpath pathArchiveDir(m_strArchivesDir.ToStdString());
    // A folder already there must be a real one; a missing one is made here.
    std::error_code ec;
    // symlink_status judges the path itself without following a link. An error leaves ec set and
    // counts as not existing, so the code falls through to creating the folder.
    if (std::filesystem::exists(std::filesystem::symlink_status(pathArchiveDir, ec)) &&
        !IsUsableManagedFolder(pathArchiveDir))
        return false;
    if (!fs_is_directory(pathArchiveDir) && KR_CALL_FAILED(fs_create_directories(pathArchiveDir)))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "fs_create_directories(%s) failed.", m_strArchivesDir.c_str());
        return false;
    }
    const krpath pathChunkArchive = pathArchiveDir / m_spChunk->GetHash().ToStdString();
    const std::uint64_t uArchiveSize = m_spChunk->GetArchiveSize();
    // A size of 0 means the size is unknown, so an existing file is never trusted then. For
    // example, with 4096 bytes announced and a 4096-byte file on disk, no request is made and
    // progress grows by 4096.
    if (uArchiveSize != 0 && fs_is_regular_file(pathChunkArchive) && fs_file_size(pathChunkArchive) == uArchiveSize)
    {
        if (m_spArriving)
            m_spArriving->Arrived(uArchiveSize);
        if (m_pProgress)
            SaturatingAddTo(m_pProgress->m_uBytesDownloaded, uArchiveSize);
        m_strArchivePath = fs_path_text(pathChunkArchive);
        return true;
    }
    CKRString strServerURL;
    if (!ChooseServer(pCWClient, strServerURL))
        return false;
    CKRString strProductName;
    if (KR_CALL_FAILED(CHttpConnection::EscapePathComponent(m_strProductName, strProductName)))
        return false;
    // The path is /<escaped product>/<hash>. The hash needs no escaping, because it passed
    // IsValidContentHash above.
    const CKRString strPath = CKRString::FormatString("/%s/%s", strProductName.c_str(), m_spChunk->GetHash().c_str());
    // Bounded even when the manifest announces no archive size, or one no archive could need.
    if (KR_CALL_FAILED(pHttpConnection->MakeRequestForFile(
            CHttpConnection::METHOD_GET, strServerURL, strPath, "", fs_path_text(pathChunkArchive),
            m_pProgress ? &m_pProgress->m_uBytesDownloaded : nullptr, CChunkArchiveReader::MaxArchiveSize(*m_spChunk),
            m_spArriving.get())))
    {
        // Whoever reads the archive as it arrives stops before it goes.
        if (m_spArriving)
            m_spArriving->Cut();
        // A failed attempt leaves no partial archive behind: the next one fetches it whole.
        if (fs_exists(pathChunkArchive))
            (void)KR_CALL_FAILED(fs_remove(pathChunkArchive));
        return false;
    }
    if (pHttpConnection->WasProxyChallenged())
    {
        // The proxy's answer is no archive; the attempt after it is not followed.
        if (m_spArriving)
            m_spArriving->Cut();
        // This is success with m_strArchivePath still empty, so GetArchivePath does not point at
        // the proxy's body.
        return true;
    }
    m_strArchivePath = fs_path_text(pathChunkArchive);
    if (m_spArriving)
        m_spArriving->Arrived(fs_file_size(pathChunkArchive));
    return true;
}
