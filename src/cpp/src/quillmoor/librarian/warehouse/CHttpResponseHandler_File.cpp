/*
 * Streams a response body straight into a file opened at construction. Each piece is written at
 * the running offset, and progress and growth go to optional observers.
 */
#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "krcommon/CGrowingFile.h"
#include "krcommon/SaturatingAdd.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

// The open result is dropped here. IsOpen reports a failure, and ReceiveData then refuses every
// piece.
CHttpResponseHandler_File::CHttpResponseHandler_File(const CKRString& strFilename,
                                                     std::atomic<std::uint64_t>* pProgress, CGrowingFile* pGrowing)
    : m_pProgress(pProgress), m_pGrowing(pGrowing)
{
    (void)m_file.Open(strFilename.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
}

bool CHttpResponseHandler_File::ReceiveData(CHttpConnection* pConnection, const void* pvData, std::size_t size)
{
    if (KR_HANDED_IN_NULL(pConnection) || !CountBytes(size))
        return false;
    // Progress counts received bytes before the open check, so it grows even when a closed file
    // makes the transfer fail.
    if (m_pProgress)
        SaturatingAddTo(*m_pProgress, size);
    if (!m_file.IsOpen())
        return false;
    // A positional write at the running offset; a short write counts as failure, so m_uWritten
    // only ever covers whole pieces.
    if (GetDisk().WriteAt(m_file.Get(), pvData, size, static_cast<off_t>(m_uWritten)) != static_cast<ssize_t>(size))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unable to write a download: %s", std::strerror(errno));
        return false;
    }
    m_uWritten += size;
    // Grew receives the total bytes now on disk, for example 4096 after two pieces of 2048.
    if (m_pGrowing)
        m_pGrowing->Grew(m_uWritten);
    return true;
}
