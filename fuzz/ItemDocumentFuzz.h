#pragma once
// Feeds arbitrary bytes to a save or mod description reader, as the document of an item
// folder, against a product read from a small fixed product document.

#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CProduct.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ItemDocumentFuzz {

constexpr std::string_view PRODUCT_DOCUMENT =
    "<product name='Alpha'>"
    "<release version='1.0.0.0'><layer name='Base' directory='base'/><layer name='Bin' directory='bin'/>"
    "<playable owner='me' type='standard' name='Main' version='1.0'><parameters>-p</parameters>"
    "<layer name='Base'/><layer name='Bin'/></playable></release>"
    "<release version='1.1.0.0'><layer name='Base' directory='base11'/>"
    "<playable owner='me' type='standard' name='Main' version='1.1'><layer name='Base'/></playable></release>"
    "</product>";

// One whole document in one piece, then ended.
inline bool Feed(CTobbleParser& rParser, const char* szName, const void* pvData, std::size_t nSize)
{
    if (!rParser.StartParsing(szName))
        return false;
    if (nSize > 0)
    {
        void* pvBuffer = rParser.GetParseBuffer(static_cast<int>(nSize));
        if (!pvBuffer)
            return false;
        std::memcpy(pvBuffer, pvData, nSize);
        if (!rParser.ParseLastBuffer(static_cast<int>(nSize), false))
            return false;
    }
    return rParser.FinishParsing();
}

// szFileName: where the document would lie; its folder names the item's own layer.
template <class TParser>
int Run(const std::uint8_t* pData, std::size_t nSize, const char* szFileName)
{
    if (nSize > 1 << 20)
        return 0;
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    spProduct->SetProductDirectory("/nonexistent/products/Alpha");
    CProductXMLParser objProductParser(spProduct);
    if (!Feed(objProductParser, "product.xml", PRODUCT_DOCUMENT.data(), PRODUCT_DOCUMENT.size()))
        __builtin_trap(); // the fixed product must always read
    TParser objParser(spProduct);
    Feed(objParser, szFileName, pData, nSize);
    return 0;
}

} // namespace ItemDocumentFuzz
