/*
 * Feeds a streamed update descriptor to its XML parser piece by piece. StartIncrementalLoad makes
 * the record and a parser that writes into it. ParseData then copies each piece into the parser's
 * buffer, adds it to the count, and marks the piece that reaches the announced length as final.
 */
#include "quillmoor/plugin/CQUDLoader.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/plugin/CQUDDesc.h"
#include "quillmoor/plugin/CQUDXMLParser.h"

#include <cstring>
#include <new>

CQUDLoader::CQUDLoader() = default;

CQUDLoader::~CQUDLoader()
{
    m_pParser.reset();
    m_spQUDDesc.reset();
}

bool CQUDLoader::StartIncrementalLoad(const CKRString& rStrResourceName, std::int32_t nDataLength)
{
    // Both members must still be empty, which is true only before the first start, so a second
    // start on the same loader fails here.
    if (KR_IS_FALSE(m_spQUDDesc == 0) || KR_IS_FALSE(m_pParser == 0) || KR_IS_FALSE(nDataLength > 0))
        return false;
    m_spQUDDesc.reset(new (std::nothrow) CQUDDesc());
    if (KR_CREATION_FAILED(m_spQUDDesc))
        return false;
    m_pParser.reset(new (std::nothrow) CQUDXMLParser(m_spQUDDesc.get()));
    if (KR_CREATION_FAILED(m_pParser))
        return false;
    if (KR_CALL_FAILED(m_pParser->StartParsing(rStrResourceName)))
        return false;
    // Set only once every step has passed: after an earlier failure the count stays at -1, so
    // ParseData refuses even offset 0.
    m_nDataLength = nDataLength;
    m_nReadSoFar = 0;
    return true;
}

CQUDLoader::ParseResult CQUDLoader::ParseData(const void* pvBuffer, std::int32_t nOffset, std::int32_t nLength)
{
    if (KR_HANDED_IN_NULL(pvBuffer) || KR_IS_FALSE(nOffset >= 0) || KR_IS_FALSE(nLength > 0))
        return PARSE_FAILED;
    if (KR_IS_NULL(m_pParser) || KR_IS_FALSE(nOffset == m_nReadSoFar))
        return PARSE_FAILED;
    // Summed in 64 bits: two 32-bit counts near their limit must not wrap into a sum that fits.
    if (static_cast<std::int64_t>(nOffset) + nLength > m_nDataLength)
    {
        KR_CHECK_REPORT_(::ReportIsFalse, "nOffset + nLength <= m_nDataLength");
        KR_LOG(QUILLMOOR, LVL_ERROR, "%d + %d > %d", nOffset, nLength, m_nDataLength);
        return PARSE_FAILED;
    }
    void* pvParseBuffer = m_pParser->GetParseBuffer(nLength);
    if (KR_CREATION_FAILED(pvParseBuffer))
        return PARSE_FAILED;
    std::memcpy(pvParseBuffer, pvBuffer, static_cast<std::size_t>(nLength));
    m_nReadSoFar += nLength;
    // For a 250-byte stream sent as 100 and then 150 bytes, the second piece brings the count to
    // 250 and is parsed as final, giving PARSE_COMPLETE.
    const bool bIsFinal = m_nReadSoFar == m_nDataLength;
    if (KR_CALL_FAILED(m_pParser->ParseLastBuffer(nLength, bIsFinal)))
        return PARSE_FAILED;
    return bIsFinal ? PARSE_COMPLETE : PARSE_NEED_MORE_DATA;
}
