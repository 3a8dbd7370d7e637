/*
 * Builds length-prefixed string reading and file writing on top of the producer interface, plus a
 * scope guard for producer locks. A string is read by locking exactly its length rather than
 * copying through a buffer. The unlock takes only those bytes, leaving any extra the lock gave for
 * the next read.
 */
#include "krcommon/CDataProducer.h"

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/DataTransfer.h"

bool CDataProducer::ProduceString(CKRString& rStrValue)
{
    std::uint32_t length = 0;
    if (KR_CALL_FAILED(ProduceValue<uint32_t>(length)))
        return false;
    // A zero length clears the string without locking.
    if (length == 0)
    {
        rStrValue.clear();
        return true;
    }

    const std::uint32_t readBufferSize = length;
    std::uint32_t lockedByteCount = readBufferSize;
    const void* pvProducerBuffer = LockProducerBuffer(&lockedByteCount);
    if (KR_CREATION_FAILED(pvProducerBuffer))
        return false;
    if (KR_IS_FALSE(lockedByteCount >= readBufferSize))
    {
        KR_CALL_FAILED(UnlockProducerBuffer(0));
        return false;
    }
    rStrValue.assign(static_cast<const char*>(pvProducerBuffer), readBufferSize);
    if (KR_CALL_FAILED(UnlockProducerBuffer(readBufferSize)))
        return false;
    return true;
}

bool CDataProducer::ProduceUTF8String(CKRString& rStrValue)
{
    std::uint32_t uiByteCount = 0;
    if (KR_CALL_FAILED(ProduceValue<uint32_t>(uiByteCount)))
        return false;
    if (KR_CALL_FAILED(ProduceUTF8String(rStrValue, uiByteCount)))
        return false;
    return true;
}

bool CDataProducer::ProduceUTF8String(CKRString& rStrValue, std::uint32_t byteCount)
{
    if (byteCount == 0)
    {
        rStrValue.clear();
        return true;
    }

    std::uint32_t lockedByteCount = byteCount;
    const void* pvProducerBuffer = LockProducerBuffer(&lockedByteCount);
    if (KR_CREATION_FAILED(pvProducerBuffer))
        return false;
    if (KR_IS_FALSE(lockedByteCount >= byteCount))
    {
        KR_CALL_FAILED(UnlockProducerBuffer(0));
        return false;
    }
    rStrValue = CKRString::FromUTF8(static_cast<const char*>(pvProducerBuffer), byteCount);
    if (KR_CALL_FAILED(UnlockProducerBuffer(byteCount)))
        return false;
    return true;
}

bool CDataProducer::ProduceFile(const CKRString& rStrFilename, std::uint64_t* puiFileSize)
{
    CMemMapFileStream output;
    // The transfer locks the output file's buffers and fills them in 1 MiB pieces; puiFileSize
    // passes straight through.
    if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_NEW_FILE)))
        return false;
    // On failure the file keeps what was written so far; closing cuts it to that.
    if (KR_CALL_FAILED(BufferedDataTransfer(this, &output, LOCK_CONSUMER_BUFFERS, 1024*1024, puiFileSize)))
        return false;
    if (KR_CALL_FAILED(output.Close()))
        return false;
    return true;
}

CDataProducer::CBufferLock::CBufferLock(CDataProducer* pProducer, std::uint32_t uiByteCount)
    : m_pProducer(pProducer), m_byteCount(uiByteCount)
{
    if (m_pProducer)
    {
        // m_byteCount becomes what the lock gave, which may be more or fewer than wanted; with a
        // null producer it stays as wanted.
        m_pvBuffer = m_pProducer->LockProducerBuffer(&m_byteCount);
        KR_CREATION_FAILED(m_pvBuffer);
    }
}

CDataProducer::CBufferLock::~CBufferLock()
{
    Unlock();
}

bool CDataProducer::CBufferLock::Unlock()
{
    if (!m_pProducer || !m_pvBuffer)
        return true;
    // Cleared before the call, so a failed unlock is not retried by the destructor.
    m_pvBuffer = nullptr;
    if (KR_CALL_FAILED(m_pProducer->UnlockProducerBuffer(m_bytesProduced)))
        return false;
    return true;
}
