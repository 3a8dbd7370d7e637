// The release element and its children other than playables.

#include "krcommon/CBool.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CProductXMLParser_Names.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

namespace Attr = ProductXMLAttributes;

// Returns nullptr, building nothing, when the parent parser or the product is null.
std::shared_ptr<CXMLEltParse_product_release> CXMLEltParse_product_release::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct,
    bool bFromNetwork)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    // The parser is owned by a shared_ptr from the start, and HandleChildElement depends on that:
    // shared_from_this hands this parser to each child parser as its parent.
    return std::shared_ptr<CXMLEltParse_product_release>(
        new CXMLEltParse_product_release(spParentParser, spProduct, bFromNetwork));
}

// The network flag is only kept here and passed on unchanged to the layer and playable child
// parsers; the layer parser uses it to refuse or ignore a local directory.
CXMLEltParse_product_release::CXMLEltParse_product_release(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                           const std::shared_ptr<CProduct>& spProduct,
                                                           bool bFromNetwork)
    : CXMLElementParser(PRODUCTXML_RELEASE, spParentParser), m_spProduct(spProduct), m_bFromNetwork(bFromNetwork)
{
}

// Refuses any attribute other than version and updating. Both outputs are filled before the
// version check, so a false return may still leave them set. A missing updating attribute reaches
// CBool::FromString as empty text, and a missing or empty version makes the call fail.
bool CXMLEltParse_product_release::ReadAttributes(const XMLAttributeMap& mapAttributes, CKRString& rStrVersion,
                                                  bool& rbUpdating)
{
    if (!AreKnownAttributes(mapAttributes, {PRODUCTXML_RELEASE_VERSION, PRODUCTXML_RELEASE_UPDATING}, PRODUCTXML_RELEASE))
        return false;
    rStrVersion = AttributeOrEmpty(mapAttributes, PRODUCTXML_RELEASE_VERSION);
    rbUpdating = CBool::FromString(AttributeOrEmpty(mapAttributes, PRODUCTXML_RELEASE_UPDATING));
    return IsRequiredPresent(rStrVersion, PRODUCTXML_RELEASE, PRODUCTXML_RELEASE_VERSION);
}

// The release is created at the start tag, so child elements already have a release to fill, but
// it is only offered to the product in HandleEnd.
bool CXMLEltParse_product_release::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    CKRString strVersion;
    bool bUpdating = false;
    // A refused attribute set leaves m_spRelease null, which makes HandleChildElement return
    // nullptr and HandleEnd return false.
    if (!ReadAttributes(mapAttributes, strVersion, bUpdating))
        return false;
    m_spRelease = CRelease::Create(CQMVersion(strVersion), bUpdating, m_spProduct);
    if (KR_CREATION_FAILED(m_spRelease))
        return false;
    return true;
}

// Each known child gets its own parser bound to the release made in HandleStart, and the layer and
// playable parsers also carry the network flag. Any other name goes to RefuseChild.
std::shared_ptr<CXMLElementParser> CXMLEltParse_product_release::HandleChildElement(const CKRString& rStrName)
{
    if (KR_IS_NULL(m_spRelease))
        return nullptr;
    if (rStrName == PRODUCTXML_EXTENSIONPATH)
        return CXMLEltParse_product_release_extensionpath::Create(shared_from_this(), m_spRelease);
    if (rStrName == PRODUCTXML_LAYER)
        return CreateLayerParser();
    if (rStrName == PRODUCTXML_LOCALE)
        return CXMLEltParse_product_release_locale::Create(shared_from_this(), m_spRelease);
    if (rStrName == PRODUCTXML_PLAYABLE)
        return CreatePlayableParser();
    return RefuseChild(rStrName, PRODUCTXML_RELEASE);
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_product_release::CreateLayerParser()
{
    return CXMLEltParse_product_release_layer::Create(shared_from_this(), m_spRelease, m_bFromNetwork);
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_product_release::CreatePlayableParser()
{
    return CXMLEltParse_product_release_playable::Create(shared_from_this(), m_spRelease, m_bFromNetwork);
}

bool CXMLEltParse_product_release::HandleEnd()
{
    if (KR_IS_NULL(m_spProduct) || KR_IS_NULL(m_spRelease))
        return false;
    // Links are made now, so a playable may name one that comes after it in the document. A
    // link may load a save into this very release, so the walk goes over a copy of the list.
    const CRelease::PlayableList vecPlayables = m_spRelease->GetPlayables();
    for (const std::shared_ptr<CPlayable>& spPlayable : vecPlayables)
    {
        if (KR_IS_NULL(spPlayable))
            continue;
        // A playable whose link can't be made stops neither the loop nor the release; only null
        // entries are skipped outright.
        KR_CALL_FAILED(spPlayable->ResolveSavedFromPlayable());
    }
    // When AddsToProduct is false, the release is linked but not given to the product, and the end
    // still counts as a success.
    if (!AddsToProduct())
        return true;
    // If the product refuses the release, the result is whatever AcceptRefusedRelease decides, not
    // a plain failure.
    if (KR_CALL_FAILED(m_spProduct->AddRelease(m_spRelease)))
        return AcceptRefusedRelease();
    return true;
}

// Same rule as the release parser: a null parent or release gives nullptr.
std::shared_ptr<CXMLEltParse_product_release_extensionpath> CXMLEltParse_product_release_extensionpath::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_extensionpath>(
        new CXMLEltParse_product_release_extensionpath(spParentParser, spRelease));
}

CXMLEltParse_product_release_extensionpath::CXMLEltParse_product_release_extensionpath(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
    : CXMLElementParser(PRODUCTXML_EXTENSIONPATH, spParentParser), m_spRelease(spRelease)
{
}

// The element carries its path only as text, so any attribute at all refuses it.
bool CXMLEltParse_product_release_extensionpath::HandleStart(const XMLAttributeMap& mapAttributes)
{
    return AreNoAttributes(mapAttributes, PRODUCTXML_EXTENSIONPATH);
}

bool CXMLEltParse_product_release_extensionpath::HandleCharData(const CKRString& rStrCharData)
{
    // Character data for one element may arrive in several pieces, so each piece is appended. For
    // example, 'ext/' followed by 'main' builds 'ext/main'.
    m_strExtensionPath += rStrCharData;
    return true;
}

bool CXMLEltParse_product_release_extensionpath::HandleEnd()
{
    // An element with no text still calls SetExtension, with an empty path.
    if (KR_IS_NULL(m_spRelease))
        return false;
    // The release logs a refusal to replace a path already set; that is no reason to stop.
    m_spRelease->SetExtension(m_strExtensionPath, false);
    return true;
}

// A null parent or release gives nullptr; the network flag is kept for HandleStart.
std::shared_ptr<CXMLEltParse_product_release_layer> CXMLEltParse_product_release_layer::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease,
    bool bFromNetwork)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_layer>(
        new CXMLEltParse_product_release_layer(spParentParser, spRelease, bFromNetwork));
}

CXMLEltParse_product_release_layer::CXMLEltParse_product_release_layer(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease,
    bool bFromNetwork)
    : CXMLElementParser(PRODUCTXML_LAYER, spParentParser), m_spRelease(spRelease), m_bFromNetwork(bFromNetwork)
{
}

// Hash-form layers are placed from this base, which is the product's directory. Directory-form
// layers go through ResolveLayerDirectory instead.
CKRString CXMLEltParse_product_release_layer::GetHashFormBaseDir(const CProduct& rProduct) const
{
    return rProduct.GetProductDirectory();
}

namespace {

// A directory without a root lies below the product folder; a rooted one is taken as it is.
bool ResolveLayerDirectory(const CKRString& strProductDir, const CKRString& strDirectory, CKRString& rStrResolved)
{
    const krpath pathDirectory(strDirectory.View());
    // For example, '/srv/layers' has a root and is returned unchanged, while 'layers/base' under
    // product directory '/p' is joined to '/p/layers/base' and then normalized.
    if (pathDirectory.has_root_path())
    {
        rStrResolved = strDirectory;
        return true;
    }
    // Filesystem errors from joining or normalizing are logged and turned into a false return, so
    // the layer's start tag fails instead of throwing.
    try
    {
        const krpath pathResolved = fs_normalize_path(krpath(strProductDir.View()) / pathDirectory);
        rStrResolved = fs_path_text(pathResolved);
        return true;
    }
    catch (const bfs::filesystem_error& error)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Couldn't resolve layer directory '%s': %s", strDirectory.c_str(), error.what());
        return false;
    }
}

} // namespace

// Builds one named layer and adds it to the release at the start tag. A layer takes one of two
// forms. The directory form is only for local documents and wins whenever they give a directory.
// The hash form needs both hash and size. From the network, a directory given with hash and size
// is ignored with a warning, and a directory without them refuses the layer.
bool CXMLEltParse_product_release_layer::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spRelease))
        return false;
    std::shared_ptr<CProduct> spProduct = m_spRelease->GetProduct();
    if (KR_IS_NULL(spProduct))
        return false;
    // Only name, directory, hash and size are allowed; anything else refuses the layer.
    if (!AreKnownAttributes(mapAttributes,
                        {PRODUCTXML_LAYER_NAME, PRODUCTXML_LAYER_DIRECTORY, PRODUCTXML_LAYER_HASH, PRODUCTXML_LAYER_SIZE},
                        PRODUCTXML_LAYER))
        return false;
    const CKRString strName = AttributeOrEmpty(mapAttributes, PRODUCTXML_LAYER_NAME);
    const CKRString strDirectory = AttributeOrEmpty(mapAttributes, PRODUCTXML_LAYER_DIRECTORY);
    const CKRString strHash = AttributeOrEmpty(mapAttributes, PRODUCTXML_LAYER_HASH);
    const CKRString strSize = AttributeOrEmpty(mapAttributes, PRODUCTXML_LAYER_SIZE);
    if (!IsRequiredPresent(strName, PRODUCTXML_LAYER, PRODUCTXML_LAYER_NAME))
        return false;

    // An empty hash or size counts as absent, so hash='' with size='10' is not the hash form.
    const bool bHashForm = !strHash.empty() && !strSize.empty();
    // Only local description files place a layer in a folder of their choosing.
    if (m_bFromNetwork && mapAttributes.count(PRODUCTXML_LAYER_DIRECTORY) != 0)
    {
        if (!bHashForm)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR,
                   "<%s> '%s' from the network gives attribute '%s' without attributes '%s' and '%s'.",
                   PRODUCTXML_LAYER, strName.c_str(), PRODUCTXML_LAYER_DIRECTORY, PRODUCTXML_LAYER_HASH,
                   PRODUCTXML_LAYER_SIZE);
            return false;
        }
        KR_LOG(QUILLMOOR, LVL_WARN, "Ignoring attribute '%s' ('%s') of <%s> '%s' from the network.",
               PRODUCTXML_LAYER_DIRECTORY, strDirectory.c_str(), PRODUCTXML_LAYER, strName.c_str());
    }
    // Presence is tested with count, not emptiness. A local directory='' still chooses the
    // directory form, while from the network the directory form is never chosen.
    const bool bDirectoryForm = mapAttributes.count(PRODUCTXML_LAYER_DIRECTORY) != 0 && !m_bFromNetwork;
    // Example: a local layer with only a name and a hash fails here, because a hash without a size
    // is not the hash form.
    if (!bDirectoryForm && !bHashForm)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> requires attribute '%s' or attributes '%s' and '%s'.", PRODUCTXML_LAYER,
               PRODUCTXML_LAYER_DIRECTORY, PRODUCTXML_LAYER_HASH, PRODUCTXML_LAYER_SIZE);
        return false;
    }
    std::uint64_t uSize = 0;
    // The size is read in either form. A size that fails to read therefore refuses even a
    // directory-form layer, although CLayer::Create is not given the size.
    if (!ReadSizeAttribute(mapAttributes, PRODUCTXML_LAYER, PRODUCTXML_LAYER_SIZE, false, uSize))
        return false;
    // A given hash is checked in both forms, under network or local rules as m_bFromNetwork says.
    // Only the directory form can reach this point without a hash.
    if (!strHash.empty() && !Attr::IsAcceptedHash(strHash, m_bFromNetwork, PRODUCTXML_LAYER_HASH, PRODUCTXML_LAYER))
        return false;

    std::shared_ptr<CLayer> spLayer;
    if (bDirectoryForm)
    {
        CKRString strResolved;
        // The base is the same product directory that this class's GetHashFormBaseDir returns. The
        // writer stores fixed directories relative to it.
        if (!ResolveLayerDirectory(spProduct->GetProductDirectory(), strDirectory, strResolved))
            return false;
        spLayer = CLayer::Create(strResolved, strHash);
    }
    else
        spLayer = CLayer::CreateFromHash(GetHashFormBaseDir(*spProduct), strHash, uSize);
    if (KR_CREATION_FAILED(spLayer))
        return false;
    // The layer is wrapped under its name, the name that playables refer to.
    std::shared_ptr<CNamedLayer> spNamedLayer = CNamedLayer::Create(strName, spLayer);
    if (KR_CREATION_FAILED(spNamedLayer))
        return false;
    if (KR_CALL_FAILED(m_spRelease->AddLayer(spNamedLayer)))
        return false;
    return true;
}

std::shared_ptr<CXMLEltParse_product_release_locale> CXMLEltParse_product_release_locale::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_release_locale>(
        new CXMLEltParse_product_release_locale(spParentParser, spRelease));
}

CXMLEltParse_product_release_locale::CXMLEltParse_product_release_locale(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
    : CXMLElementParser(PRODUCTXML_LOCALE, spParentParser), m_spRelease(spRelease)
{
}

// Adds one name and value locale pair to the release at the start tag. Both attributes must be
// present and non-empty, and no other attribute is allowed. A pair the release refuses fails the
// element.
bool CXMLEltParse_product_release_locale::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spRelease))
        return false;
    if (!AreKnownAttributes(mapAttributes, {PRODUCTXML_LOCALE_NAME, PRODUCTXML_LOCALE_VALUE}, PRODUCTXML_LOCALE))
        return false;
    const CKRString strName = AttributeOrEmpty(mapAttributes, PRODUCTXML_LOCALE_NAME);
    const CKRString strValue = AttributeOrEmpty(mapAttributes, PRODUCTXML_LOCALE_VALUE);
    if (!IsRequiredPresent(strName, PRODUCTXML_LOCALE, PRODUCTXML_LOCALE_NAME) ||
        !IsRequiredPresent(strValue, PRODUCTXML_LOCALE, PRODUCTXML_LOCALE_VALUE))
        return false;
    if (KR_CALL_FAILED(m_spRelease->AddLocale(strName, strValue)))
        return false;
    return true;
}
