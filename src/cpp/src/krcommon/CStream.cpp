/*
 * Reads and writes typed values over an owned iostream. Integers are split into bytes least
 * significant first by EncodeLittleEndian and put together again by DecodeLittleEndian. Strings go
 * as a 32-bit length followed by their bytes. Every value passes through Read or Write, which
 * refuse to work while no stream is set. ReadString checks a string's length against the bytes
 * left before making its buffer, and in UTF-16 mode hands the units to CKRString::FromUCS2.
 */
#include "krcommon/CStream.h"

#include "krcommon/CKRCompactString.h"
#include "krcommon/LogChannels.h"
#include "krcommon/Verify.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

template <class T>
void EncodeLittleEndian(T value, unsigned char (&aBytes)[sizeof(T)])
{
    using Unsigned = std::make_unsigned_t<T>;
    // Going through the unsigned type makes a negative value encode by its two's-complement bits.
    // For example, -1 as a 32-bit value gives ff ff ff ff, and 0x01020304 gives 04 03 02 01.
    const auto uValue = static_cast<Unsigned>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        aBytes[i] = static_cast<unsigned char>(uValue >> (8 * i));
}

template <class T>
T DecodeLittleEndian(const unsigned char (&aBytes)[sizeof(T)])
{
    using Unsigned = std::make_unsigned_t<T>;
    // Byte i is shifted left by 8*i and or-ed in, so 04 03 02 01 gives back 0x01020304.
    Unsigned uValue = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        uValue = static_cast<Unsigned>(uValue | static_cast<Unsigned>(static_cast<Unsigned>(aBytes[i]) << (8 * i)));
    return static_cast<T>(uValue);
}

std::uint64_t ToPosition(std::streampos pos)
{
    const std::streamoff off = pos;
    // tellg and tellp answer -1 when the position cannot be told; that becomes 0 here.
    return off < 0 ? 0 : static_cast<std::uint64_t>(off);
}

std::unique_ptr<char[]> CopyText(const char* szText, std::size_t uLength)
{
    // The copy is always ended by a NUL at index uLength, whatever the source holds there.
    std::unique_ptr<char[]> spBuffer(new char[uLength + 1]);
    std::memcpy(spBuffer.get(), szText, uLength);
    spBuffer[uLength] = '\0';
    return spBuffer;
}

} // namespace

CStream::CStream(std::unique_ptr<std::iostream> spStream) : m_spStream(std::move(spStream))
{
}

CStream::~CStream() = default;

void CStream::SetStream(std::unique_ptr<std::iostream> spStream)
{
    m_spStream = std::move(spStream);
}

std::uint64_t CStream::GetSize()
{
    return GetWritePosition();
}

void CStream::SetPosition(std::uint64_t uOffset)
{
    if (KR_IS_NULL(m_spStream))
        return;
    // Both positions are moved because an iostream may keep separate read and write positions.
    m_spStream->seekg(static_cast<std::streamoff>(uOffset));
    m_spStream->seekp(static_cast<std::streamoff>(uOffset));
}

void CStream::SeekToEnd()
{
    if (KR_IS_NULL(m_spStream))
        return;
    m_spStream->seekg(0, std::ios::end);
    m_spStream->seekp(0, std::ios::end);
}

std::uint64_t CStream::GetReadPosition()
{
    if (KR_IS_NULL(m_spStream))
        return 0;
    return ToPosition(m_spStream->tellg());
}

std::uint64_t CStream::GetWritePosition()
{
    if (KR_IS_NULL(m_spStream))
        return 0;
    return ToPosition(m_spStream->tellp());
}

void CStream::Dump()
{
    std::printf("Serialized Object Stream - %" PRIu64 " bytes written\n", GetSize());
    std::fflush(stdout);
}

int CStream::GetStreamFlags() const
{
    return 0;
}

bool CStream::Read(void* pDest, std::size_t nCount)
{
    // A zero count succeeds even without a stream, while a missing stream with a positive count
    // fails.
    if (KR_IS_NULL(m_spStream) || nCount == 0)
        return nCount == 0;
    // peek at the end sets the stream's eof state, which stays set until IsEOF clears it.
    if (m_spStream->peek() == std::char_traits<char>::eof())
    {
        static_cast<char*>(pDest)[0] = '\0';
        KR_LOG(KRCOMMON, LVL_ERROR, "CStream::Read found premature end of file trying to read %zu bytes.", nCount);
        return false;
    }
    m_spStream->read(static_cast<char*>(pDest), static_cast<std::streamsize>(nCount));
    // A short read is a failure; the bytes that did arrive stay in pDest.
    return static_cast<std::size_t>(m_spStream->gcount()) == nCount;
}

void CStream::Write(const void* pBytes, std::size_t nCount)
{
    if (KR_IS_NULL(m_spStream))
        return;
    m_spStream->write(static_cast<const char*>(pBytes), static_cast<std::streamsize>(nCount));
}

void CStream::WriteInt32(std::int32_t nValue)
{
    unsigned char aBytes[sizeof(nValue)];
    EncodeLittleEndian(nValue, aBytes);
    Write(aBytes, sizeof(aBytes));
}

void CStream::WriteUInt32(std::uint32_t uValue)
{
    unsigned char aBytes[sizeof(uValue)];
    EncodeLittleEndian(uValue, aBytes);
    Write(aBytes, sizeof(aBytes));
}

void CStream::WriteInt64(std::int64_t nValue)
{
    unsigned char aBytes[sizeof(nValue)];
    EncodeLittleEndian(nValue, aBytes);
    Write(aBytes, sizeof(aBytes));
}

void CStream::WriteString(const char* szText)
{
    if (KR_HANDED_IN_NULL(szText))
        return;
    const std::size_t uLength = std::strlen(szText);
    // "abc" goes out as 03 00 00 00 then 'a' 'b' 'c', and an empty text as the four zero bytes
    // alone.
    WriteUInt32(static_cast<std::uint32_t>(uLength));
    if (uLength > 0)
        Write(szText, uLength);
}

std::int32_t CStream::ReadInt32()
{
    // Read's result is not looked at. The array starts zeroed, so a value read at the end of the
    // stream comes out as 0.
    unsigned char aBytes[sizeof(std::int32_t)] = {};
    Read(aBytes, sizeof(aBytes));
    return DecodeLittleEndian<std::int32_t>(aBytes);
}

std::uint32_t CStream::ReadUInt32()
{
    unsigned char aBytes[sizeof(std::uint32_t)] = {};
    Read(aBytes, sizeof(aBytes));
    return DecodeLittleEndian<std::uint32_t>(aBytes);
}

std::int64_t CStream::ReadInt64()
{
    unsigned char aBytes[sizeof(std::int64_t)] = {};
    Read(aBytes, sizeof(aBytes));
    return DecodeLittleEndian<std::int64_t>(aBytes);
}

std::int64_t CStream::RemainingBytes()
{
    // The read position is put back afterwards, so measuring the end leaves the reader where it
    // was.
    const std::streampos posNow = m_spStream->tellg();
    if (posNow < 0)
        return -1;
    m_spStream->seekg(0, std::ios::end);
    const std::streampos posEnd = m_spStream->tellg();
    m_spStream->seekg(posNow);
    // -1 means the stream cannot tell, and ReadString then skips its length check.
    return posEnd < posNow ? -1 : static_cast<std::int64_t>(posEnd - posNow);
}

std::unique_ptr<char[]> CStream::ReadString()
{
    return ReadString(m_nStringMode);
}

std::unique_ptr<char[]> CStream::ReadString(int nMode)
{
    if (nMode != STRING_MODE_8BIT && nMode != STRING_MODE_UTF16)
        return nullptr;
    if (KR_IS_NULL(m_spStream))
        return nullptr;

    unsigned char aCount[sizeof(std::uint32_t)] = {};
    if (!Read(aCount, sizeof(aCount)))
        return nullptr;
    const std::uint32_t uCount = DecodeLittleEndian<std::uint32_t>(aCount);
    // In UTF-16 mode each unit takes two bytes. A count of 3 needs 6 bytes, so with only 4 left
    // the string is refused.
    const std::uint64_t uBytes = nMode == STRING_MODE_UTF16 ? std::uint64_t(uCount) * 2 : uCount;
    // A damaged length must not make a buffer of gigabytes for a short stream.
    const std::int64_t nRemaining = uBytes > 0 ? RemainingBytes() : 0;
    if (nRemaining >= 0 && uBytes > static_cast<std::uint64_t>(nRemaining))
    {
        KR_LOG(KRCOMMON, LVL_ERROR, "CStream::Read found premature end of file trying to read %" PRIu64 " bytes.",
               uBytes);
        return nullptr;
    }

    if (nMode == STRING_MODE_8BIT)
    {
        // The buffer is zero-filled and one byte longer than the count, so it ends with a NUL even
        // when the read stops short.
        std::unique_ptr<char[]> spBuffer(new char[uCount + std::size_t(1)]());
        if (uCount > 0)
            Read(spBuffer.get(), uCount);
        return spBuffer;
    }

    // An empty UTF-16 string gives an empty NUL-ended buffer, not null.
    if (uCount == 0)
        return CopyText("", 0);
    std::unique_ptr<unsigned char[]> spUnits(new unsigned char[2 * std::size_t(uCount) + 2]());
    Read(spUnits.get(), 2 * std::size_t(uCount));
    std::u16string strWide(uCount, u'\0');
    for (std::size_t i = 0; i < uCount; ++i)
        strWide[i] = static_cast<char16_t>(spUnits[2 * i] | (spUnits[2 * i + 1] << 8));
    const CKRString strText = CKRString::FromUCS2(strWide.c_str());
    return CopyText(strText.c_str(), strText.size());
}

bool CStream::ReadString(CKRString& rStrText)
{
    const std::unique_ptr<char[]> spBuffer = ReadString();
    // A failed read still sets the text, to empty.
    rStrText = spBuffer != nullptr ? spBuffer.get() : "";
    return spBuffer != nullptr;
}

bool CStream::ReadCompactString(CKRCompactString& rText)
{
    const std::unique_ptr<char[]> spBuffer = ReadString();
    rText.Assign(spBuffer.get());
    return spBuffer != nullptr;
}

bool CStream::IsEOF()
{
    if (KR_IS_NULL(m_spStream))
        return true;
    // Clearing matters because a stream left in eof state refuses further input and output until
    // its state is cleared.
    const bool bEOF = m_spStream->peek() == std::char_traits<char>::eof();
    m_spStream->clear();
    return bEOF;
}
