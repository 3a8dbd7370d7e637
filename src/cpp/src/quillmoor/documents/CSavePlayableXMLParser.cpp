/*
 * Reads save_playable.xml documents into a product. The <save> element checks its attributes,
 * records the save's name, version, type and create time, and creates the save's layer. Its
 * <playable> child finds the playable the save came from, builds the save playable from it, and
 * stores the playable and its release back into the <save> handler. Later <params>, <description>
 * and <name> children receive that stored playable, and the end of <save> adds the layer and
 * playable to the release.
 */
#include "quillmoor/documents/CSavePlayableXMLParser.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CSavePlayableXMLParser_Handlers.h"
#include "quillmoor/documents/internal/ItemPlayableSteps.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

const char* const CSavePlayableXMLParser::SAVE_PLAYABLE_FILENAME = "save_playable.xml";

// Every document starts at the document-level element handler, which is bound to the product that
// the saves are added to.
CSavePlayableXMLParser::CSavePlayableXMLParser(const std::shared_ptr<CProduct>& spProduct)
    : CTobbleParser(CXMLEltParse_DocSavePlayable::Create(spProduct))
{
}

CSavePlayableXMLParser::~CSavePlayableXMLParser() = default;

// Each save folder is expected to hold a file named SAVE_PLAYABLE_FILENAME.
bool CSavePlayableXMLParser::ParseSavesDirectory(const CKRString& strSavesDirectory,
                                                 const std::shared_ptr<CProduct>& spProduct)
{
    return ParseItemDirectory<CSavePlayableXMLParser>(strSavesDirectory, SAVE_PLAYABLE_FILENAME, spProduct);
}

// A null parent or product yields nullptr and no handler.
std::shared_ptr<CXMLEltParse_save> CXMLEltParse_save::Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                             const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_save>(new CXMLEltParse_save(spParentParser, spProduct));
}

CXMLEltParse_save::CXMLEltParse_save(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                     const std::shared_ptr<CProduct>& spProduct)
    : CXMLElementParser(ELEMENT_NAME, spParentParser), m_spProduct(spProduct)
{
}

// Refuses unknown attributes. The product attribute must match this product, and type, name and
// version are required. The create-time value is stored here but validated only when the save
// playable is made. The layer is created here, with the prefix "SaveLayer-", because the
// <playable> child refuses to run without it.
bool CXMLEltParse_save::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    if (!AreKnownAttributes(mapAttributes, {"product", "type", "name", "version", "create-time"}, ELEMENT_NAME))
        return false;
    const CKRString strProduct = AttributeOrEmpty(mapAttributes, "product");
    const CKRString strType = AttributeOrEmpty(mapAttributes, "type");
    m_objSaveArgs.m_strName = AttributeOrEmpty(mapAttributes, "name");
    m_objSaveArgs.m_strVersion = AttributeOrEmpty(mapAttributes, "version");
    m_objSaveArgs.m_strCreateTime = AttributeOrEmpty(mapAttributes, "create-time");
    if (!IsItemProduct(strProduct, *m_spProduct, ELEMENT_NAME) ||
        !IsRequiredPresent(strType, ELEMENT_NAME, "type") ||
        !IsRequiredPresent(m_objSaveArgs.m_strName, ELEMENT_NAME, "name") ||
        !IsRequiredPresent(m_objSaveArgs.m_strVersion, ELEMENT_NAME, "version") ||
        !ReadItemPlayableType(strType, ELEMENT_NAME, m_objSaveArgs.m_eType))
        return false;
    m_objSaveArgs.m_spLayer = CreateItemLayer(*this, "SaveLayer-");
    return m_objSaveArgs.m_spLayer != nullptr;
}

// <playable> receives the addresses of m_spPlayable and m_spRelease so that it can fill them in.
// The other children receive m_spPlayable as it stands when they are created. Unknown child names
// are refused.
std::shared_ptr<CXMLElementParser> CXMLEltParse_save::HandleChildElement(const CKRString& rStrName)
{
    if (rStrName == "playable")
        return CXMLEltParse_save_playable::Create(&m_spPlayable, &m_spRelease, shared_from_this(), m_spProduct,
                                                  m_objSaveArgs);
    // Parameters need the save playable: before <playable> they are refused.
    if (rStrName == "params")
        return CXMLEltParse_save_params::Create(shared_from_this(), m_spProduct, m_spPlayable);
    if (rStrName == "description")
        return CXMLEltParse_save_description::Create(shared_from_this(), m_spPlayable);
    if (rStrName == "name")
        return CXMLEltParse_save_name::Create(shared_from_this(), m_spPlayable);
    return RefuseChild(rStrName, ELEMENT_NAME);
}

// Hands over the save layer together with the playable and release that <playable> stored, if any.
bool CXMLEltParse_save::HandleEnd()
{
    return AddItemToRelease(m_objSaveArgs.m_spLayer, m_spRelease, m_spPlayable);
}
