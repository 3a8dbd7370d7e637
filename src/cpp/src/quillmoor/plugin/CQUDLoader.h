#pragma once
// Loads an update descriptor as the browser streams it: started once with the stream's name
// and total length, then handed each piece in stream order. The loader keeps no piece; the XML
// parser holds what it has not consumed yet. One loader loads one document in its life.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <memory>

class CQUDDesc;
class CQUDXMLParser;

class CQUDLoader
{
public:
    enum ParseResult
    {
        PARSE_COMPLETE = 0,       // the piece was parsed and was the last one
        PARSE_FAILED = 1,         // any failure; the loader cannot be used again
        PARSE_NEED_MORE_DATA = 2, // the piece was parsed and more bytes are due
    };

    CQUDLoader();
    // The parser goes first: its handlers write through a plain pointer into the record.
    ~CQUDLoader();
    CQUDLoader(const CQUDLoader&) = delete;
    CQUDLoader& operator=(const CQUDLoader&) = delete;

    // rStrResourceName appears in the parser's error lines; nDataLength is the whole stream's
    // byte count, which must be known (above 0).
    bool StartIncrementalLoad(const CKRString& rStrResourceName, std::int32_t nDataLength);
    // One piece of the stream at nOffset, which must be where the previous piece ended.
    ParseResult ParseData(const void* pvBuffer, std::int32_t nOffset, std::int32_t nLength);
    // Empty before the start; partly filled while loading; final after PARSE_COMPLETE.
    const std::shared_ptr<CQUDDesc>& GetQUDDesc() const { return m_spQUDDesc; }

private:
    std::shared_ptr<CQUDDesc> m_spQUDDesc;
    std::unique_ptr<CQUDXMLParser> m_pParser;
    std::int32_t m_nDataLength = -1;
    std::int32_t m_nReadSoFar = -1;
};
