// The product document reader on arbitrary bytes, both as a local file's content read in one
// piece and as a warehouse answer fed in two pieces and then ended: it must refuse or accept
// without crashing or leaking.

#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CProduct.h"

#include <cstdint>
#include <cstring>

namespace {

void Parse(const std::uint8_t* pData, std::size_t nSize, CProductXMLParser::DocumentSource eSource)
{
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    spProduct->SetProductDirectory("/nonexistent/products/Alpha");
    CProductXMLParser objParser(spProduct, eSource);
    if (!objParser.StartParsing("CWC-Product-XML"))
        return;
    const std::size_t nFirst = eSource == CProductXMLParser::DOCUMENT_FROM_NETWORK ? nSize / 2 : nSize;
    for (const auto& [nOffset, nLength] : {std::pair{std::size_t(0), nFirst}, std::pair{nFirst, nSize - nFirst}})
    {
        if (nLength == 0)
            continue;
        void* pvBuffer = objParser.GetParseBuffer(static_cast<int>(nLength));
        if (!pvBuffer)
            return;
        std::memcpy(pvBuffer, pData + nOffset, nLength);
        if (!objParser.ParseLastBuffer(static_cast<int>(nLength), false))
            return;
    }
    objParser.FinishParsing();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    Parse(pData, nSize, CProductXMLParser::DOCUMENT_LOCAL);
    Parse(pData, nSize, CProductXMLParser::DOCUMENT_FROM_NETWORK);
    return 0;
}
