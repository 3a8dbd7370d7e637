// Feeds outside bytes to the update-descriptor loader as a browser stream would: the first
// byte says how many of the following bytes are piece sizes (used in turn, each plus one), the
// rest is the document. Checks the loader's results against the pieces it was given.

#include "quillmoor/plugin/CQUDDesc.h"
#include "quillmoor/plugin/CQUDLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    const std::size_t nSizes = std::min<std::size_t>(pData[0] % 16, nSize - 1);
    std::vector<std::size_t> vecPieceSizes;
    for (std::size_t i = 0; i < nSizes; ++i)
        vecPieceSizes.push_back(static_cast<std::size_t>(pData[1 + i]) + 1);
    if (vecPieceSizes.empty())
        vecPieceSizes.push_back(nSize);
    const std::uint8_t* pDocument = pData + 1 + nSizes;
    const std::size_t nDocument = nSize - 1 - nSizes;

    CQUDLoader objLoader;
    if (!objLoader.StartIncrementalLoad(CKRString("fuzz.qud"), static_cast<std::int32_t>(nDocument)))
    {
        // Only a stream of unknown length is refused.
        if (nDocument != 0)
            std::abort();
        return 0;
    }
    std::size_t nAt = 0;
    for (std::size_t nPiece = 0; nAt < nDocument; ++nPiece)
    {
        const std::size_t nLength = std::min(vecPieceSizes[nPiece % vecPieceSizes.size()], nDocument - nAt);
        const CQUDLoader::ParseResult eResult = objLoader.ParseData(pDocument + nAt, static_cast<std::int32_t>(nAt),
                                                                    static_cast<std::int32_t>(nLength));
        nAt += nLength;
        if (eResult == CQUDLoader::PARSE_FAILED)
            return 0;
        const bool bLast = nAt == nDocument;
        if ((eResult == CQUDLoader::PARSE_COMPLETE) != bLast || !objLoader.GetQUDDesc())
            std::abort();
    }
    // A completed load takes no more data.
    if (objLoader.ParseData(pDocument, static_cast<std::int32_t>(nDocument), 1) != CQUDLoader::PARSE_FAILED)
        std::abort();
    return 0;
}
