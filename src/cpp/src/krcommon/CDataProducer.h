#pragma once
// A byte source (a file being read, a decompressor). Bytes move either by copying
// (ProduceData) or by borrowing the producer's own memory (LockProducerBuffer /
// UnlockProducerBuffer), which lets a consumer read a mapped file without a copy.

#include "krcommon/CKRString.h"
#include "krcommon/Verify.h"

#include <bit>
#include <cstdint>
#include <type_traits>

class CDataProducer
{
public:
    virtual ~CDataProducer() = default;

    // True while the source can still give bytes; a producer that answers true gives at least
    // one byte to the next read or lock, which is what ends a transfer loop.
    virtual bool HasMoreData() = 0;
    // Total bytes given out so far.
    virtual std::uint64_t GetBytesProduced() const = 0;
    // In: the room at pvData; out: the bytes copied. A short count means the end of the source;
    // false only on a real failure.
    virtual bool ProduceData(void* pvData, std::uint32_t* pByteCount) = 0;
    // In: the bytes wanted; out: the bytes available at the returned pointer, which may be fewer
    // (end of source) or more. Null on failure. No other data call is allowed while locked.
    virtual const void* LockProducerBuffer(std::uint32_t* pByteCount) = 0;
    // Ends the lock and advances by the bytes taken; bytes not taken stay next in line.
    virtual bool UnlockProducerBuffer(std::uint32_t bytesProduced) = 0;
    virtual bool IsProducerBufferLocked() const = 0;

    // Reads exactly the value's bytes (little-endian); a short read is a failure.
    template <typename _ValueType>
    bool ProduceValue(_ValueType& rValue);
    // A uint32_t length, then that many bytes taken as they are.
    bool ProduceString(CKRString& rStrValue);
    // A uint32_t byte count, then that many bytes of UTF-8 text.
    bool ProduceUTF8String(CKRString& rStrValue);
    // Exactly byteCount bytes of UTF-8 text, no prefix.
    bool ProduceUTF8String(CKRString& rStrValue, std::uint32_t byteCount);
    // Writes what this producer gives into a new file (an existing one is replaced).
    // puiFileSize: in, a byte limit (0 = everything); out, the bytes written.
    bool ProduceFile(const CKRString& rStrFilename, std::uint64_t* puiFileSize = nullptr);

    // Holds a producer lock for a scope; unlocks with m_bytesProduced (0 unless set) at the end,
    // also on early returns.
    class CBufferLock
    {
    public:
        // uiByteCount: the bytes wanted; m_byteCount then holds what the lock gave.
        CBufferLock(CDataProducer* pProducer, std::uint32_t uiByteCount);
        ~CBufferLock();
        CBufferLock(const CBufferLock&) = delete;
        CBufferLock& operator=(const CBufferLock&) = delete;

        // Ends the lock now with m_bytesProduced, so the caller can act on a failed unlock; the guard
        // then unlocks nothing more. True when there was nothing to unlock.
        bool Unlock();

        CDataProducer* m_pProducer;
        const void* m_pvBuffer = nullptr;
        std::uint32_t m_byteCount;
        std::uint32_t m_bytesProduced = 0;
    };
};

template <typename _ValueType>
bool CDataProducer::ProduceValue(_ValueType& rValue)
{
    // Values travel as their raw bytes in little-endian order.
    static_assert(std::is_trivially_copyable_v<_ValueType>);
    static_assert(std::endian::native == std::endian::little);

    std::uint32_t valueSize = sizeof(_ValueType);
    if (KR_CALL_FAILED(ProduceData(&rValue, &valueSize)))
        return false;
    if (KR_IS_FALSE(valueSize == sizeof(_ValueType)))
        return false;
    return true;
}
