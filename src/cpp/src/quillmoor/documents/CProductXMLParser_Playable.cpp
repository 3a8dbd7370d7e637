// The playable element and its children.

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CProductXMLParser_Names.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

namespace Attr = ProductXMLAttributes;

// A null parent or release gives no parser. The network flag is kept for the hash check and for
// the clientplayable child.
std::shared_ptr<CXMLEltParse_product_release_playable> CXMLEltParse_product_release_playable::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease,
    bool bFromNetwork)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_playable>(
        new CXMLEltParse_product_release_playable(spParentParser, spRelease, bFromNetwork));
}

CXMLEltParse_product_release_playable::CXMLEltParse_product_release_playable(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease,
    bool bFromNetwork)
    : CXMLElementParser(PRODUCTXML_PLAYABLE, spParentParser), m_spRelease(spRelease), m_bFromNetwork(bFromNetwork)
{
}

// Builds the playable from its attributes but does not add it to the release; that waits for
// HandleEnd, once its layers are known.
bool CXMLEltParse_product_release_playable::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spRelease))
        return false;
    // Any attribute outside these six is refused.
    if (!AreKnownAttributes(mapAttributes,
                        {PRODUCTXML_PLAYABLE_HASH, PRODUCTXML_PLAYABLE_OWNER, PRODUCTXML_PLAYABLE_TYPE,
                         PRODUCTXML_PLAYABLE_NAME, PRODUCTXML_PLAYABLE_VERSION, PRODUCTXML_PLAYABLE_CREATETIME},
                        PRODUCTXML_PLAYABLE))
        return false;
    const CKRString strHash = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_HASH);
    const CKRString strOwner = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_OWNER);
    const CKRString strType = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_TYPE);
    const CKRString strName = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_NAME);
    const CKRString strVersion = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_VERSION);
    const CKRString strCreateTime = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_CREATETIME);
    // Owner, type, name and version are required; hash and create time may be left out.
    if (!IsRequiredPresent(strOwner, PRODUCTXML_PLAYABLE, PRODUCTXML_PLAYABLE_OWNER) ||
        !IsRequiredPresent(strType, PRODUCTXML_PLAYABLE, PRODUCTXML_PLAYABLE_TYPE) ||
        !IsRequiredPresent(strName, PRODUCTXML_PLAYABLE, PRODUCTXML_PLAYABLE_NAME) ||
        !IsRequiredPresent(strVersion, PRODUCTXML_PLAYABLE, PRODUCTXML_PLAYABLE_VERSION))
        return false;
    // PLAYABLE_TYPE_COUNT is taken as the no-match result and is refused with its own log line.
    const PlayableType eType = FromString(strType);
    if (eType == PLAYABLE_TYPE_COUNT)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' is an invalid value for attribute '%s' in <%s>", strType.c_str(),
               PRODUCTXML_PLAYABLE_TYPE, PRODUCTXML_PLAYABLE);
        return false;
    }
    // An empty hash skips the check and goes to CPlayable::Create as it is. A non-empty one goes
    // through IsAcceptedHash, which only checks network documents.
    if (!strHash.empty() && !Attr::IsAcceptedHash(strHash, m_bFromNetwork, PRODUCTXML_PLAYABLE_HASH, PRODUCTXML_PLAYABLE))
        return false;
    // The release is passed in at creation; ReadPlayableLayer later looks layer names up through
    // the playable's GetRelease.
    std::shared_ptr<CPlayable> spPlayable =
        CPlayable::Create(strName, CQMVersion(strVersion), strOwner, eType, m_spRelease, strHash);
    if (KR_IS_NULL(spPlayable))
        return false;
    // A create time that SetCreateTime rejects refuses the whole element.
    if (!strCreateTime.empty() && !spPlayable->SetCreateTime(strCreateTime))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' is an invalid value for attribute '%s' in <%s>", strCreateTime.c_str(),
               PRODUCTXML_PLAYABLE_CREATETIME, PRODUCTXML_PLAYABLE);
        return false;
    }
    // Set only after every check, so children of a failed start find m_spPlayable null and get no
    // parser.
    m_spPlayable = spPlayable;
    return true;
}

// Dispatches on the child's name, and any other name is refused. The layer child goes through the
// CreateLayerParser hook, so the save reader can relocate its first layer.
std::shared_ptr<CXMLElementParser> CXMLEltParse_product_release_playable::HandleChildElement(const CKRString& rStrName)
{
    if (KR_IS_NULL(m_spPlayable))
        return nullptr;
    if (rStrName == PRODUCTXML_DESCRIPTION)
        return CXMLEltParse_product_release_playable_description::Create(shared_from_this(), m_spPlayable);
    if (rStrName == PRODUCTXML_PLAYABLE_LAYER)
        return CreateLayerParser();
    if (rStrName == PRODUCTXML_NAME)
        return CXMLEltParse_product_release_playable_name::Create(shared_from_this(), m_spPlayable);
    if (rStrName == PRODUCTXML_CLIENTPLAYABLE)
        return CXMLEltParse_product_release_playable_clientplayable::Create(shared_from_this(), m_spPlayable,
                                                                            m_bFromNetwork);
    if (rStrName == PRODUCTXML_PARAMETERS)
        return CXMLEltParse_product_release_playable_parameters::Create(shared_from_this(), m_spPlayable);
    return RefuseChild(rStrName, PRODUCTXML_PLAYABLE);
}

// Passes the address of m_bParseError; the layer parser sets it, and HandleEnd reads it.
std::shared_ptr<CXMLElementParser> CXMLEltParse_product_release_playable::CreateLayerParser()
{
    return CXMLEltParse_product_release_playable_layer::Create(shared_from_this(), m_spPlayable, &m_bParseError);
}

// Reads the static flag on each call, so the value in force at each playable's end tag is the one
// used.
bool CXMLEltParse_product_release_playable::SkipsSavesOutsideProduct() const
{
    return CProductXMLParser::ms_bSkipSavesOutsideProduct;
}

// Three outcomes, in order. A playable with an unresolved layer is dropped. A save or auto-save is
// dropped when the skip flag is on and saves are not in the product file. Any other playable joins
// the release. Both drops return true, so the parse goes on.
bool CXMLEltParse_product_release_playable::HandleEnd()
{
    if (KR_IS_NULL(m_spRelease) || KR_IS_NULL(m_spPlayable))
        return false;
    if (m_bParseError)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Skipping playable because of parse errors. release=%s name=%s hash=%s",
               m_spRelease->GetVersion().ToString().c_str(), m_spPlayable->GetName().c_str(),
               m_spPlayable->GetHash().c_str());
        return true;
    }
    // Used here only for the log; a release without a product fails the parse.
    std::shared_ptr<CProduct> spProduct = m_spRelease->GetProduct();
    if (KR_IS_NULL(spProduct))
        return false;
    // Takes no product, so the answer is the same for every playable; for example, with the flag
    // on and saves outside, an auto-save is skipped while any other type joins.
    const bool bSavesInProduct = CProduct::AreSavesInProductFile();
    const PlayableType eType = m_spPlayable->GetType();
    if (SkipsSavesOutsideProduct() && !bSavesInProduct &&
        (eType == PLAYABLE_TYPE_SAVE || eType == PLAYABLE_TYPE_AUTO_SAVE))
    {
        KR_LOG(QUILLMOOR, LVL_WARN,
               "Skipping save playable named '%s' with hash '%s' because the loading of this product (%s) says saves "
               "are not in the product.",
               m_spPlayable->GetName().c_str(), m_spPlayable->GetHash().c_str(), spProduct->GetName().c_str());
        return true;
    }
    if (KR_CALL_FAILED(m_spRelease->AddPlayable(m_spPlayable)))
        return false;
    return true;
}

std::shared_ptr<CXMLEltParse_product_release_playable_clientplayable>
CXMLEltParse_product_release_playable_clientplayable::Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                             const std::shared_ptr<CPlayable>& spPlayable,
                                                             bool bFromNetwork)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spPlayable))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_playable_clientplayable>(
        new CXMLEltParse_product_release_playable_clientplayable(spParentParser, spPlayable, bFromNetwork));
}

CXMLEltParse_product_release_playable_clientplayable::CXMLEltParse_product_release_playable_clientplayable(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
    bool bFromNetwork)
    : CXMLElementParser(PRODUCTXML_CLIENTPLAYABLE, spParentParser), m_spPlayable(spPlayable),
      m_bFromNetwork(bFromNetwork)
{
}

// Only the hash attribute is allowed. It is required and, for network documents, must be a valid
// content hash.
bool CXMLEltParse_product_release_playable_clientplayable::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spPlayable))
        return false;
    if (!AreKnownAttributes(mapAttributes, {PRODUCTXML_CLIENTPLAYABLE_HASH}, PRODUCTXML_CLIENTPLAYABLE))
        return false;
    const CKRString strHash = AttributeOrEmpty(mapAttributes, PRODUCTXML_CLIENTPLAYABLE_HASH);
    if (!IsRequiredPresent(strHash, PRODUCTXML_CLIENTPLAYABLE, PRODUCTXML_CLIENTPLAYABLE_HASH) ||
        !Attr::IsAcceptedHash(strHash, m_bFromNetwork, PRODUCTXML_CLIENTPLAYABLE_HASH, PRODUCTXML_CLIENTPLAYABLE))
        return false;
    // A playable is never its own client.
    if (strHash == m_spPlayable->GetHash())
        return RefuseValue(strHash, PRODUCTXML_CLIENTPLAYABLE_HASH, PRODUCTXML_CLIENTPLAYABLE);
    // The checked hash is stored through SetSavedFromPlayableHash; the element changes nothing
    // else on the playable.
    if (KR_CALL_FAILED(m_spPlayable->SetSavedFromPlayableHash(strHash)))
        return false;
    return true;
}

std::shared_ptr<CXMLEltParse_product_release_playable_parameters>
CXMLEltParse_product_release_playable_parameters::Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                         const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spPlayable))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_playable_parameters>(
        new CXMLEltParse_product_release_playable_parameters(spParentParser, spPlayable));
}

CXMLEltParse_product_release_playable_parameters::CXMLEltParse_product_release_playable_parameters(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable)
    : CXMLElementParser(PRODUCTXML_PARAMETERS, spParentParser), m_spPlayable(spPlayable)
{
}

// Parameters carry no attributes; their text arrives through HandleCharData.
bool CXMLEltParse_product_release_playable_parameters::HandleStart(const XMLAttributeMap& mapAttributes)
{
    return AreNoAttributes(mapAttributes, PRODUCTXML_PARAMETERS);
}

// Text can arrive in several pieces; for example "a=1" and ";b=2" give "a=1;b=2". The pieces are
// therefore appended here and set only at the end tag.
bool CXMLEltParse_product_release_playable_parameters::HandleCharData(const CKRString& rStrCharData)
{
    m_strParameters += rStrCharData;
    return true;
}

// An element with no text sets empty parameters.
bool CXMLEltParse_product_release_playable_parameters::HandleEnd()
{
    if (KR_IS_NULL(m_spPlayable))
        return false;
    if (KR_CALL_FAILED(m_spPlayable->SetParameters(m_strParameters)))
        return false;
    return true;
}

// All three pointers must be non-null; pbParseError points at the parent playable parser's flag.
std::shared_ptr<CXMLEltParse_product_release_playable_layer> CXMLEltParse_product_release_playable_layer::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
    bool* pbParseError)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spPlayable) || KR_HANDED_IN_NULL(pbParseError))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_playable_layer>(
        new CXMLEltParse_product_release_playable_layer(spParentParser, spPlayable, pbParseError));
}

CXMLEltParse_product_release_playable_layer::CXMLEltParse_product_release_playable_layer(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
    bool* pbParseError)
    : CXMLElementParser(PRODUCTXML_PLAYABLE_LAYER, spParentParser), m_spPlayable(spPlayable),
      m_pbParseError(pbParseError)
{
}

// Three outcomes. It returns false for a missing release, an unknown attribute or an absent name.
// It returns true with a null out-pointer when the name is not one of the release's named layers,
// and true with the layer otherwise. The out-pointer is reset first, so a failure never leaves an
// older layer in it.
bool ProductXMLAttributes::ReadPlayableLayer(const XMLAttributeMap& mapAttributes, const CPlayable& rPlayable,
                                             std::shared_ptr<CNamedLayer>& rSpNamedLayer)
{
    rSpNamedLayer.reset();
    std::shared_ptr<CRelease> spRelease = rPlayable.GetRelease();
    if (KR_IS_NULL(spRelease))
        return false;
    if (!AreKnownAttributes(mapAttributes, {PRODUCTXML_PLAYABLE_LAYER_NAME}, PRODUCTXML_PLAYABLE_LAYER))
        return false;
    const CKRString strName = AttributeOrEmpty(mapAttributes, PRODUCTXML_PLAYABLE_LAYER_NAME);
    if (!IsRequiredPresent(strName, PRODUCTXML_PLAYABLE_LAYER, PRODUCTXML_PLAYABLE_LAYER_NAME))
        return false;
    std::shared_ptr<CNamedLayer> spNamedLayer = spRelease->GetNamedLayer(strName);
    if (KR_IS_NULL(spNamedLayer))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't resolve layer '%s'", strName.c_str());
        return true;
    }
    rSpNamedLayer = spNamedLayer;
    return true;
}

// A name the release lacks marks the playable and lets parsing go on. A found layer passes through
// PrepareLayer before it joins the playable.
bool CXMLEltParse_product_release_playable_layer::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spPlayable))
        return false;
    std::shared_ptr<CNamedLayer> spNamedLayer;
    if (!Attr::ReadPlayableLayer(mapAttributes, *m_spPlayable, spNamedLayer))
        return false;
    if (!spNamedLayer)
    {
        // Only this playable is dropped, at its end; the rest of the document still counts.
        *m_pbParseError = true;
        return true;
    }
    // PrepareLayer runs before AddLayer, so the playable only ever holds a layer that has already
    // been prepared.
    if (!PrepareLayer(spNamedLayer))
        return false;
    if (KR_CALL_FAILED(m_spPlayable->AddLayer(spNamedLayer)))
        return false;
    return true;
}
