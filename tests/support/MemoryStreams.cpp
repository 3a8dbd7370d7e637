/*
 * Byte-moving doubles that record each call and fail past a set limit, plus a test pattern and a
 * path converter.
 */
#include "support/MemoryStreams.h"

#include "krcommon/kr_fs.h"

#include <algorithm>
#include <cstring>

bool MemoryConsumer::ConsumeData(const void* pvData, std::uint32_t byteCount)
{
    // The limit is checked before appending, so the call that crosses it succeeds: with a limit of
    // 10 and pieces of 8, the second call ends at 16 bytes and only the third fails.
    if (IsConsumerBufferLocked() || m_strData.size() >= m_uiFailAfter)
        return false;
    m_vecPieces.push_back(byteCount);
    m_strData.append(static_cast<const char*>(pvData), byteCount);
    return true;
}

bool MemoryProducer::ProduceData(void* pvData, std::uint32_t* pByteCount)
{
    m_vecRequests.push_back(*pByteCount);
    if (IsProducerBufferLocked() || m_uiOffset >= m_uiFailAfter)
        return false;
    // Bytes an earlier lock left over come first.
    std::uint32_t uiFromBuffer = *pByteCount;
    // uiFromBuffer is then used as the count of bytes the buffer gave; the source fills the rest,
    // up to what it has left.
    ProduceDataFromCurBuffer(pvData, &uiFromBuffer);
    const std::uint32_t uiFromSource = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(*pByteCount - uiFromBuffer, m_strData.size() - m_uiOffset));
    std::memcpy(static_cast<char*>(pvData) + uiFromBuffer, m_strData.data() + m_uiOffset, uiFromSource);
    m_uiOffset += uiFromSource;
    *pByteCount = uiFromBuffer + uiFromSource;
    return true;
}

std::string TestPattern(std::size_t nLength)
{
    std::string str(nLength, '\0');
    for (std::size_t i = 0; i < nLength; ++i)
        str[i] = static_cast<char>((i * 17 + i / 4093) & 0xFF);
    return str;
}

CKRString FileName(const std::filesystem::path& path)
{
    return fs_path_text(path);
}
