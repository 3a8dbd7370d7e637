/*
 * Implements consumer locks with a private array whose contents are passed to ConsumeData on
 * unlock.
 */
#include "krcommon/CDataConsumerWithSimpleBuffer.h"

#include <new>

void* CDataConsumerWithSimpleBuffer::LockConsumerBuffer(std::uint32_t byteCount)
{
    if (KR_IS_FALSE(byteCount > 0))
        return nullptr;
    if (KR_IS_FALSE(!IsConsumerBufferLocked()))
        return nullptr;

    // Kept when big enough: a 4096-byte lock and then a 1024-byte lock reuse one array, while an
    // 8192-byte lock replaces it.
    if (!m_arrConsumerBuffer || m_sizeLastConsumerBuffer < byteCount)
    {
        m_arrConsumerBuffer.reset(new (std::nothrow) std::uint8_t[byteCount]);
        // Zeroed first so a failed allocation leaves no stale size.
        m_sizeLastConsumerBuffer = 0;
        if (KR_CREATION_FAILED(m_arrConsumerBuffer))
            return nullptr;
        m_sizeLastConsumerBuffer = byteCount;
    }
    m_bConsumerBufferLocked = true;
    return m_arrConsumerBuffer.get();
}

bool CDataConsumerWithSimpleBuffer::UnlockConsumerBuffer(std::uint32_t bytesConsumed)
{
    if (KR_IS_FALSE(IsConsumerBufferLocked()))
        return false;
    if (KR_IS_NULL(m_arrConsumerBuffer))
        return false;
    // The bound is the array's size, which may exceed the count just locked.
    if (KR_IS_FALSE(bytesConsumed <= m_sizeLastConsumerBuffer))
        return false;

    // The lock ends first, since the derived ConsumeData refuses to run while it is open.
    m_bConsumerBufferLocked = false;
    if (KR_CALL_FAILED(ConsumeData(m_arrConsumerBuffer.get(), bytesConsumed)))
        return false;
    return true;
}
