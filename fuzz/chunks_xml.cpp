// The chunks.xml reader on arbitrary bytes: it must refuse or accept without crashing or leaking.

#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/CChunksXMLParser.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    std::vector<std::shared_ptr<CChunk>> vecChunks;
    CChunksXMLParser objParser(vecChunks);
    if (!objParser.StartParsing("chunks.xml"))
        return 0;
    const int nLength = static_cast<int>(nSize);
    if (nLength > 0)
    {
        void* pvBuffer = objParser.GetParseBuffer(nLength);
        if (!pvBuffer)
            return 0;
        std::memcpy(pvBuffer, pData, nSize);
    }
    objParser.ParseLastBuffer(nLength, true);
    return 0;
}
