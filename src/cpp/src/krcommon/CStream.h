#pragma once
// A typed binary reader and writer over a byte stream: little-endian 32- and 64-bit integers and
// strings prefixed with their 32-bit length, as 8-bit bytes or UTF-16 units.

#include "krcommon/CKRString.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

class CKRCompactString;

class CStream
{
public:
    enum StringMode
    {
        STRING_MODE_8BIT = 0,
        STRING_MODE_UTF16 = 1,
    };

    // Without a stream every operation is refused until one is set.
    CStream() = default;
    explicit CStream(std::unique_ptr<std::iostream> spStream);
    virtual ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // The write position; after SeekToEnd, the stream's length.
    virtual std::uint64_t GetSize();
    // Moves the read and the write position to an offset from the start.
    virtual void SetPosition(std::uint64_t uOffset);
    virtual void SeekToEnd();
    virtual std::uint64_t GetReadPosition();
    virtual std::uint64_t GetWritePosition();
    // One line describing the stream on standard output.
    virtual void Dump();
    // No flags are defined: every stream answers 0.
    virtual int GetStreamFlags() const;

    // Reads nCount bytes; true when all of them were there. When the stream is already at its
    // end the first destination byte becomes 0 and the premature end is logged.
    bool Read(void* pDest, std::size_t nCount);
    void Write(const void* pBytes, std::size_t nCount);
    void WriteInt32(std::int32_t nValue);
    void WriteUInt32(std::uint32_t uValue);
    void WriteInt64(std::int64_t nValue);
    // The text up to its first NUL: its 32-bit length, then its bytes.
    void WriteString(const char* szText);
    void WriteString(const CKRString& strText) { WriteString(strText.c_str()); }

    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    std::int64_t ReadInt64();

    // A new NUL-terminated UTF-8 buffer, in the stream's string mode or the given one; null for
    // an unknown mode, a missing length or a length past the end of the stream.
    std::unique_ptr<char[]> ReadString();
    std::unique_ptr<char[]> ReadString(int nMode);
    // In the stream's mode; false (and an empty text) when nothing could be read.
    bool ReadString(CKRString& rStrText);
    bool ReadCompactString(CKRCompactString& rText);

    // Peeks at the next byte: true at the end. Clears the stream's error state either way.
    bool IsEOF();

    int GetStringMode() const { return m_nStringMode; }
    void SetStringMode(int nMode) { m_nStringMode = nMode; }

protected:
    std::iostream* GetStream() const { return m_spStream.get(); }
    void SetStream(std::unique_ptr<std::iostream> spStream);

private:
    // Bytes between the read position and the end, or -1 when the stream cannot tell.
    std::int64_t RemainingBytes();

    std::unique_ptr<std::iostream> m_spStream;
    int m_nStringMode = STRING_MODE_8BIT;
};
