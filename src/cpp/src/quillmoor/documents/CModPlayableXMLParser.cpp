/*
 * Reads one mod's description into a product. CXMLEltParse_mod::HandleStart checks the mod
 * element's attributes, makes the mod's layer, picks its release and creates the playable with
 * that layer first. The child parsers for parameters, layer, description and name then fill that
 * playable, and HandleEnd adds the layer and playable to the release only at the end tag.
 * ParseModsDirectory runs one such parse for each description file below a folder.
 */
#include "quillmoor/documents/CModPlayableXMLParser.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CModPlayableXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/ItemPlayableSteps.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

const char* const CModPlayableXMLParser::MOD_PLAYABLE_FILENAME = "mod_playable.xml";

CModPlayableXMLParser::CModPlayableXMLParser(const std::shared_ptr<CProduct>& spProduct)
    : CTobbleParser(CXMLEltParse_DocModPlayable::Create(spProduct))
{
}

CModPlayableXMLParser::~CModPlayableXMLParser() = default;

bool CModPlayableXMLParser::ParseModsDirectory(const CKRString& strModsDirectory,
                                               const std::shared_ptr<CProduct>& spProduct)
{
    // The shared item walker makes one CModPlayableXMLParser per description file it finds, each
    // with this product.
    return ParseItemDirectory<CModPlayableXMLParser>(strModsDirectory, MOD_PLAYABLE_FILENAME, spProduct);
}

std::shared_ptr<CXMLEltParse_mod> CXMLEltParse_mod::Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                           const std::shared_ptr<CProduct>& spProduct)
{
    // Null arguments are refused before any parser is built.
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_mod>(new CXMLEltParse_mod(spParentParser, spProduct));
}

CXMLEltParse_mod::CXMLEltParse_mod(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                   const std::shared_ptr<CProduct>& spProduct)
    : CXMLElementParser(ELEMENT_NAME, spParentParser), m_spProduct(spProduct)
{
}

bool CXMLEltParse_mod::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    // Any attribute outside these four makes the mod unreadable.
    if (!AreKnownAttributes(mapAttributes, {"product", "release", "type", "name"}, ELEMENT_NAME))
        return false;
    // A missing attribute reads as empty text, which the IsRequiredPresent checks below refuse.
    const CKRString strProduct = AttributeOrEmpty(mapAttributes, "product");
    const CKRString strType = AttributeOrEmpty(mapAttributes, "type");
    m_objModArgs.m_strName = AttributeOrEmpty(mapAttributes, "name");
    m_objModArgs.m_strRelease = AttributeOrEmpty(mapAttributes, "release");
    // Checks run in order and the first failure stops; the type is turned into m_eType only after
    // all required texts are present.
    if (!IsItemProduct(strProduct, *m_spProduct, ELEMENT_NAME) ||
        !IsRequiredPresent(strType, ELEMENT_NAME, "type") ||
        !IsRequiredPresent(m_objModArgs.m_strName, ELEMENT_NAME, "name") ||
        !IsRequiredPresent(m_objModArgs.m_strRelease, ELEMENT_NAME, "release") ||
        !ReadItemPlayableType(strType, ELEMENT_NAME, m_objModArgs.m_eType))
        return false;
    // Any other valid type is still read; the check only reports it.
    static_cast<void>(KR_IS_FALSE(m_objModArgs.m_eType == PLAYABLE_TYPE_MOD));
    // Made before the release is picked; if this fails, no playable is created.
    m_objModArgs.m_spLayer = CreateItemLayer(*this, "ModLayer-");
    if (!m_objModArgs.m_spLayer || !PickRelease())
        return false;
    // The mod's version is its release text as written, whichever release took it.
    std::shared_ptr<CPlayable> spPlayable =
        CPlayable::Create(m_objModArgs.m_strName, CQMVersion(m_objModArgs.m_strRelease), CKRString(),
                          m_objModArgs.m_eType, m_spRelease, CKRString());
    if (KR_CREATION_FAILED(spPlayable))
        return false;
    if (KR_CALL_FAILED(spPlayable->AddLayer(m_objModArgs.m_spLayer)))
        return false;
    m_spPlayable = spPlayable;
    return true;
}

bool CXMLEltParse_mod::PickRelease()
{
    // Exact version match first; a product with no release at all makes the mod fail.
    std::shared_ptr<CRelease> spRelease = m_spProduct->GetRelease(CQMVersion(m_objModArgs.m_strRelease));
    if (!spRelease)
    {
        spRelease = m_spProduct->GetNewestRelease();
        if (KR_IS_NULL(spRelease))
            return false;
        KR_LOG(QUILLMOOR, LVL_WARN, "Didn't find release %s for mod file '%s'. Using newest version %s instead.",
               m_objModArgs.m_strRelease.c_str(), GetCurFileName().c_str(), spRelease->GetVersion().ToString().c_str());
    }
    m_spRelease = spRelease;
    return true;
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_mod::HandleChildElement(const CKRString& rStrName)
{
    // Each child gets the playable made in HandleStart; the child Create functions refuse a null
    // one.
    if (rStrName == "parameters")
        return CXMLEltParse_mod_params::Create(shared_from_this(), m_spProduct, m_spPlayable);
    if (rStrName == "layer")
        return CXMLEltParse_mod_layer::Create(shared_from_this(), m_spPlayable);
    if (rStrName == "description")
        return CXMLEltParse_mod_description::Create(shared_from_this(), m_spPlayable);
    if (rStrName == "name")
        return CXMLEltParse_mod_name::Create(shared_from_this(), m_spPlayable);
    return RefuseChild(rStrName, ELEMENT_NAME);
}

bool CXMLEltParse_mod::HandleEnd()
{
    // Reached after all children, so the release receives the playable with its extra layers,
    // parameters, description and name already set.
    return AddItemToRelease(m_objModArgs.m_spLayer, m_spRelease, m_spPlayable);
}

std::shared_ptr<CXMLEltParse_mod_layer> CXMLEltParse_mod_layer::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spPlayable))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_mod_layer>(new CXMLEltParse_mod_layer(spParentParser, spPlayable));
}

CXMLEltParse_mod_layer::CXMLEltParse_mod_layer(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                               const std::shared_ptr<CPlayable>& spPlayable)
    : CXMLElementParser("layer", spParentParser), m_spPlayable(spPlayable)
{
}

bool CXMLEltParse_mod_layer::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spPlayable))
        return false;
    std::shared_ptr<CNamedLayer> spNamedLayer;
    // A read failure stops the mod; a layer that did not resolve leaves spNamedLayer empty with
    // success.
    if (!ProductXMLAttributes::ReadPlayableLayer(mapAttributes, *m_spPlayable, spNamedLayer))
        return false;
    // The mod still runs, without a layer that did not resolve.
    if (!spNamedLayer)
        return true;
    if (KR_CALL_FAILED(m_spPlayable->AddLayer(spNamedLayer)))
        return false;
    return true;
}
