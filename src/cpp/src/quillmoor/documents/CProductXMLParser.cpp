/*
 * Holds the product document reader's entry points and its top two element levels. The parser is a
 * CTobbleParser whose root, CXMLEltParse_DocProduct, accepts only the product element and hands it
 * to CXMLEltParse_product. That parser sets the product's name and hands each release element on.
 * The network flag chosen at construction is passed down through the element parsers and decides
 * the hash and name checks; a network source also caps the document's size. CreateProductParser
 * and CreateReleaseParser are the points where the save reader supplies its own parsers.
 */
#include "quillmoor/documents/CProductXMLParser.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CProductXMLParser_Names.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/services/ContentPaths.h"

bool CProductXMLParser::ms_bSkipSavesOutsideProduct = true;

CProductXMLParser::CProductXMLParser(const std::shared_ptr<CProduct>& spProduct, DocumentSource eSource)
    : CTobbleParser(CXMLEltParse_DocProduct::Create(spProduct, eSource == DOCUMENT_FROM_NETWORK))
{
    // Part of the parser's state, so no way of feeding it skips the bound.
    if (eSource == DOCUMENT_FROM_NETWORK)
        SetMaxDocumentBytes(MAX_NETWORK_DOCUMENT_SIZE);
}

CProductXMLParser::~CProductXMLParser() = default;

bool CProductXMLParser::ParseProductFile(const CKRString& rStrFilename, const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    CProductXMLParser objParser(spProduct);
    if (KR_CALL_FAILED(objParser.ParseFile(rStrFilename)))
        return false;
    return true;
}

void CProductXMLParser::LogDocumentTooLarge(std::uint64_t uMaxBytes) const
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Product document %s from the network is larger than %llu bytes.",
           GetFileName().c_str(), static_cast<unsigned long long>(uMaxBytes));
}

namespace ProductXMLAttributes {

// Local documents accept any hash. A network document accepts a valid content hash; otherwise the
// result is RefuseValue's, which is given the value, the attribute and the element to report.
bool IsAcceptedHash(const CKRString& strHash, bool bFromNetwork, const char* szAttribute, const char* szElement)
{
    return !bFromNetwork || IsValidContentHash(strHash.View()) || RefuseValue(strHash, szAttribute, szElement);
}

} // namespace ProductXMLAttributes

namespace Attr = ProductXMLAttributes;

std::shared_ptr<CXMLEltParse_DocProduct> CXMLEltParse_DocProduct::Create(const std::shared_ptr<CProduct>& spProduct,
                                                                         bool bFromNetwork)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_DocProduct>(new CXMLEltParse_DocProduct(spProduct, bFromNetwork));
}

// The document level has an empty name and no parent parser.
CXMLEltParse_DocProduct::CXMLEltParse_DocProduct(const std::shared_ptr<CProduct>& spProduct, bool bFromNetwork)
    : CXMLElementParser(CKRString(), nullptr), m_spProduct(spProduct), m_bFromNetwork(bFromNetwork)
{
}

// Both the start and end handlers return false for any call; only HandleChildElement does work at
// this level.
bool CXMLEltParse_DocProduct::HandleStart(const XMLAttributeMap&)
{
    return false;
}

bool CXMLEltParse_DocProduct::HandleEnd()
{
    return false;
}

// Any top-level name other than the product element goes to RefuseTopLevel.
std::shared_ptr<CXMLElementParser> CXMLEltParse_DocProduct::HandleChildElement(const CKRString& rStrName)
{
    if (KR_IS_NULL(m_spProduct))
        return nullptr;
    if (rStrName != PRODUCTXML_PRODUCT)
        return RefuseTopLevel(rStrName);
    return CreateProductParser();
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_DocProduct::CreateProductParser()
{
    return CXMLEltParse_product::Create(shared_from_this(), m_spProduct, m_bFromNetwork);
}

std::shared_ptr<CXMLEltParse_product> CXMLEltParse_product::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct,
    bool bFromNetwork)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product>(new CXMLEltParse_product(spParentParser, spProduct, bFromNetwork));
}

CXMLEltParse_product::CXMLEltParse_product(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                           const std::shared_ptr<CProduct>& spProduct, bool bFromNetwork)
    : CXMLElementParser(PRODUCTXML_PRODUCT, spParentParser), m_spProduct(spProduct), m_bFromNetwork(bFromNetwork)
{
}

bool CXMLEltParse_product::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    // Only the name attribute is allowed, and it must be present and not empty.
    if (!AreKnownAttributes(mapAttributes, {PRODUCTXML_PRODUCT_NAME}, PRODUCTXML_PRODUCT))
        return false;
    const CKRString strName = AttributeOrEmpty(mapAttributes, PRODUCTXML_PRODUCT_NAME);
    if (!IsRequiredPresent(strName, PRODUCTXML_PRODUCT, PRODUCTXML_PRODUCT_NAME))
        return false;
    // The warehouse's product name becomes the product's folder name.
    if (m_bFromNetwork && !IsValidPathName(strName.View()))
        return RefuseValue(strName, PRODUCTXML_PRODUCT_NAME, PRODUCTXML_PRODUCT);
    if (KR_CALL_FAILED(m_spProduct->SetName(strName)))
        return false;
    return true;
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_product::HandleChildElement(const CKRString& rStrName)
{
    if (KR_IS_NULL(m_spProduct))
        return nullptr;
    // Release elements are the only children a product accepts.
    if (rStrName != PRODUCTXML_RELEASE)
        return RefuseChild(rStrName, PRODUCTXML_PRODUCT);
    return CreateReleaseParser();
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_product::CreateReleaseParser()
{
    return CXMLEltParse_product_release::Create(shared_from_this(), m_spProduct, m_bFromNetwork);
}
