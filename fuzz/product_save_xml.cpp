// The save document reader on arbitrary bytes, fed in two pieces into a product loaded from a
// small fixed product document: it must refuse or accept without crashing or leaking.

#include "quillmoor/documents/CProductSaveXMLParser.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CProduct.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

const std::string_view PRODUCT_XML =
    "<product name='Alpha'>"
    "<release version='1.0'>"
    "<layer name='old' hash='1111111111111111111111111111111111111111111111111111111111111111' size='3'/>"
    "<playable hash='dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd' owner='me' type='save'"
    " name='Old' version='1'><layer name='old'/></playable>"
    "</release>"
    "<release version='2.0'>"
    "<layer name='base' hash='bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb' size='10'/>"
    "<locale name='title' value='Alpha'/>"
    "<playable hash='cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc' owner='me' type='standard'"
    " name='Main' version='2'><layer name='base'/></playable>"
    "</release>"
    "</product>";

// Feeds the bytes in two pieces and ends the document.
template <class TParser>
bool Feed(TParser& rParser, const std::uint8_t* pData, std::size_t nSize)
{
    // Each step returns false at the first refusal, so a document that fails midway is still left
    // unfinished.
    if (!rParser.StartParsing("product_save.xml"))
        return false;
    // For example, nSize 7 gives pieces (0,3) and (3,4), and nSize 1 gives (0,0), which is
    // skipped, and (0,1).
    const std::size_t nFirst = nSize / 2;
    for (const auto& [nOffset, nLength] : {std::pair{std::size_t(0), nFirst}, std::pair{nFirst, nSize - nFirst}})
    {
        if (nLength == 0)
            continue;
        // A zero-length piece never gets here, so the buffer asked for always has at least one
        // byte.
        void* pvBuffer = rParser.GetParseBuffer(static_cast<int>(nLength));
        if (!pvBuffer)
            return false;
        std::memcpy(pvBuffer, pData + nOffset, nLength);
        if (!rParser.ParseLastBuffer(static_cast<int>(nLength), false))
            return false;
    }
    return rParser.FinishParsing();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 1 << 20)
        return 0;
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    spProduct->SetProductDirectory("/nonexistent/products/Alpha");
    CProductXMLParser objProductParser(spProduct);
    // The fixed document is expected to be accepted; trapping here keeps the fuzzer from running
    // on a product that failed to load.
    if (!Feed(objProductParser, reinterpret_cast<const std::uint8_t*>(PRODUCT_XML.data()), PRODUCT_XML.size()))
        __builtin_trap();
    CProductSaveXMLParser objParser(spProduct);
    // The result is ignored on purpose: refusal is an allowed outcome, and the merge below must
    // still cope with what the refused read left in the product.
    Feed(objParser, pData, nSize);
    MergeSavesIntoLatestRelease(spProduct);
    return 0;
}
