#include "quillmoor/librarian/warehouse/CHttpResponseHandler.h"

#include "krcommon/SaturatingAdd.h"
#include "quillmoor/QuillmoorLog.h"

CHttpResponseHandler_File::CHttpResponseHandler_File(const CKRString& strFilename,
                                                     std::atomic<std::uint64_t>* pProgress)
    : m_file(std::string(strFilename.View()), std::ios::out | std::ios::binary | std::ios::trunc),
      m_pProgress(pProgress)
{
}

bool CHttpResponseHandler_File::ReceiveData(CHttpConnection* pConnection, const void* pvData, std::size_t size)
{
    if (KR_HANDED_IN_NULL(pConnection) || !CountBytes(size))
        return false;
    if (m_pProgress)
        SaturatingAddTo(*m_pProgress, size);
    m_file.write(static_cast<const char*>(pvData), static_cast<std::streamsize>(size));
    return !m_file.fail();
}
