/*
 * Builds length-prefixed string writing and file copying on top of ConsumeData, plus a scope guard
 * for consumer locks.
 */
#include "krcommon/CDataConsumer.h"

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/DataTransfer.h"

#include <cstring>
#include <optional>

bool CDataConsumer::ConsumeString(const CKRString& rStrValue)
{
    const std::uint32_t length = static_cast<std::uint32_t>(rStrValue.size());
    if (KR_CALL_FAILED(ConsumeValue<uint32_t>(length)))
        return false;
    // An empty string writes only its 4-byte zero length.
    if (length > 0 && KR_CALL_FAILED(ConsumeData(rStrValue.c_str(), length * sizeof(char))))
        return false;
    return true;
}

bool CDataConsumer::ConsumeUTF8String(const CKRString& rStrValue)
{
    // The text as C interfaces see it: up to its first NUL.
    const std::optional<const char*> toUTF8(rStrValue.c_str());
    // strlen stops at the first NUL: text "a", NUL, "b" writes count 1 and one byte.
    const std::uint32_t uiByteCount = static_cast<std::uint32_t>(std::strlen(*toUTF8));
    if (KR_CALL_FAILED(ConsumeValue<uint32_t>(uiByteCount)))
        return false;
    if (KR_CALL_FAILED(ConsumeData(*toUTF8, uiByteCount)))
        return false;
    return true;
}

bool CDataConsumer::ConsumeRawUTF8String(const CKRString& rStrValue)
{
    const std::optional<const char*> toUTF8(rStrValue.c_str());
    const std::uint32_t uiByteCount = static_cast<std::uint32_t>(std::strlen(*toUTF8));
    if (KR_CALL_FAILED(ConsumeData(*toUTF8, uiByteCount)))
        return false;
    return true;
}

bool CDataConsumer::ConsumeFile(const CKRString& rStrFilename, std::uint64_t* puiFileSize)
{
    CMemMapFileStream input;
    if (KR_CALL_FAILED(input.Open(rStrFilename)))
        return false;
    // The producer's buffers are locked and handed over in pieces of 1 MiB; puiFileSize passes
    // straight through.
    if (KR_CALL_FAILED(BufferedDataTransfer(&input, this, LOCK_PRODUCER_BUFFERS, 1024*1024, puiFileSize)))
        return false;
    if (KR_CALL_FAILED(input.Close()))
        return false;
    return true;
}

CDataConsumer::CBufferLock::CBufferLock(CDataConsumer* pConsumer, std::uint32_t uiByteCount) : m_pConsumer(pConsumer)
{
    // With a null consumer, or when the lock fails, m_pvBuffer stays null and Unlock does nothing.
    if (m_pConsumer)
    {
        m_pvBuffer = m_pConsumer->LockConsumerBuffer(uiByteCount);
        KR_CREATION_FAILED(m_pvBuffer);
    }
}

CDataConsumer::CBufferLock::~CBufferLock()
{
    Unlock();
}

bool CDataConsumer::CBufferLock::Unlock()
{
    if (!m_pConsumer || !m_pvBuffer)
        return true;
    // Cleared before the call, so a failed unlock is not retried by the destructor.
    m_pvBuffer = nullptr;
    if (KR_CALL_FAILED(m_pConsumer->UnlockConsumerBuffer(m_bytesConsumed)))
        return false;
    return true;
}
