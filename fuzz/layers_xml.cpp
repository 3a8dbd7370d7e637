// The layers document on arbitrary bytes, fed in pieces as the warehouse client feeds it and
// ended as a whole document, into a map that already holds one layer: it must refuse or
// accept without crashing or leaking.

#include "quillmoor/documents/CLayersXMLParser.h"
#include "quillmoor/model/CLayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1 || nSize > 1 << 20)
        return 0;
    // The first byte picks the piece size.
    const std::size_t nPiece = 1 + pData[0];
    ++pData;
    --nSize;

    CLayersXMLParser::LayerMap mapLayers;
    const CKRString strHash(64, 'a');
    mapLayers.emplace(strHash, CLayer::Create(CKRString("/content/layer"), strHash));
    CLayersXMLParser objParser(mapLayers);
    if (!objParser.StartParsing("CWC-Layers-XML"))
        return 0;
    for (std::size_t nAt = 0; nAt < nSize; nAt += nPiece)
    {
        const std::size_t nLength = std::min(nPiece, nSize - nAt);
        void* pvBuffer = objParser.GetParseBuffer(static_cast<int>(nLength));
        if (!pvBuffer)
            return 0;
        std::memcpy(pvBuffer, pData + nAt, nLength);
        if (!objParser.ParseLastBuffer(static_cast<int>(nLength), false))
            return 0;
    }
    objParser.FinishParsing();
    return 0;
}
