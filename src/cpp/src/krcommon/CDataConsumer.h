#pragma once
// A byte sink (a file being written, a compressor, a hasher). Bytes move either by copying
// (ConsumeData) or by writing straight into the consumer's own memory (LockConsumerBuffer /
// UnlockConsumerBuffer).

#include "krcommon/CKRString.h"
#include "krcommon/Verify.h"

#include <bit>
#include <cstdint>
#include <type_traits>

class CDataConsumer
{
public:
    virtual ~CDataConsumer() = default;

    // Total bytes taken in so far.
    virtual std::uint64_t GetBytesConsumed() const = 0;
    // Takes all the bytes or fails; a count of 0 succeeds at once.
    virtual bool ConsumeData(const void* pvData, std::uint32_t byteCount) = 0;
    // Room for byteCount bytes inside the consumer, or null.
    virtual void* LockConsumerBuffer(std::uint32_t byteCount) = 0;
    // Ends the lock; the first bytesConsumed bytes written into the room are taken in.
    virtual bool UnlockConsumerBuffer(std::uint32_t bytesConsumed) = 0;
    virtual bool IsConsumerBufferLocked() const = 0;

    // The value's raw bytes (little-endian).
    template <typename _ValueType>
    bool ConsumeValue(const _ValueType& rValue);
    // A uint32_t byte length, then every byte of the string (embedded NULs included).
    bool ConsumeString(const CKRString& rStrValue);
    // A uint32_t byte count, then the bytes up to the first NUL.
    bool ConsumeUTF8String(const CKRString& rStrValue);
    // The bytes up to the first NUL with no prefix: how hashers are fed and XML lines written.
    bool ConsumeRawUTF8String(const CKRString& rStrValue);
    // The whole content of a file. puiFileSize: in, a byte limit (0 = everything); out, the
    // bytes read.
    bool ConsumeFile(const CKRString& rStrFilename, std::uint64_t* puiFileSize = nullptr);

    // Holds a consumer lock for a scope; unlocks with m_bytesConsumed (0 unless set) at the end,
    // also on early returns.
    class CBufferLock
    {
    public:
        CBufferLock(CDataConsumer* pConsumer, std::uint32_t uiByteCount);
        ~CBufferLock();
        CBufferLock(const CBufferLock&) = delete;
        CBufferLock& operator=(const CBufferLock&) = delete;

        // Ends the lock now with m_bytesConsumed, so the caller can act on a failed unlock; the guard
        // then unlocks nothing more. True when there was nothing to unlock.
        bool Unlock();

        CDataConsumer* m_pConsumer;
        void* m_pvBuffer = nullptr;
        std::uint32_t m_bytesConsumed = 0;
    };
};

template <typename _ValueType>
bool CDataConsumer::ConsumeValue(const _ValueType& rValue)
{
    // Values travel as their raw bytes in little-endian order.
    static_assert(std::is_trivially_copyable_v<_ValueType>);
    static_assert(std::endian::native == std::endian::little);

    return ConsumeData(&rValue, sizeof(_ValueType));
}
