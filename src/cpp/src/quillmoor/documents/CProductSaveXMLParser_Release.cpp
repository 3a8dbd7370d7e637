// The document level, the product and release elements and the release's layers of the save
// document reader.

#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CProductSaveXMLParser.h"
#include "quillmoor/documents/internal/CProductSaveXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CProductXMLParser_Names.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

// The root of a save document is the base document parser with the network flag false, and it
// supplies its own product element parser below.
std::shared_ptr<CXMLEltParse_DocProductSave> CXMLEltParse_DocProductSave::Create(
    const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_DocProductSave>(new CXMLEltParse_DocProductSave(spProduct));
}

CXMLEltParse_DocProductSave::CXMLEltParse_DocProductSave(const std::shared_ptr<CProduct>& spProduct)
    : CXMLEltParse_DocProduct(spProduct, false)
{
}

// Called for the product element; it yields the save product parser, so the save's releases go
// through the save release reader.
std::shared_ptr<CXMLElementParser> CXMLEltParse_DocProductSave::CreateProductParser()
{
    return CXMLEltParse_product_save::Create(shared_from_this(), m_spProduct);
}

std::shared_ptr<CXMLEltParse_product_save> CXMLEltParse_product_save::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_save>(new CXMLEltParse_product_save(spParentParser, spProduct));
}

CXMLEltParse_product_save::CXMLEltParse_product_save(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                     const std::shared_ptr<CProduct>& spProduct)
    : CXMLEltParse_product(spParentParser, spProduct, false)
{
}

// Each release element gets the save release parser, which binds to a release the product already
// has.
std::shared_ptr<CXMLElementParser> CXMLEltParse_product_save::CreateReleaseParser()
{
    return CXMLEltParse_product_save_release::Create(shared_from_this(), m_spProduct);
}

std::shared_ptr<CXMLEltParse_product_save_release> CXMLEltParse_product_save_release::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_save_release>(
        new CXMLEltParse_product_save_release(spParentParser, spProduct));
}

CXMLEltParse_product_save_release::CXMLEltParse_product_save_release(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct)
    : CXMLEltParse_product_release(spParentParser, spProduct, false)
{
}

// Binds to an existing release instead of making a new one: the version attribute looks it up, and
// a version the product lacks falls back to the newest release with a warning.
bool CXMLEltParse_product_save_release::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spProduct))
        return false;
    CKRString strVersion;
    bool bUpdating = false;
    if (!ReadAttributes(mapAttributes, strVersion, bUpdating))
        return false;
    m_spRelease = m_spProduct->GetRelease(CQMVersion(strVersion));
    if (m_spRelease)
    {
        m_bAddAtEnd = false;
        return true;
    }
    KR_LOG(QUILLMOOR, LVL_WARN, "Couldn't find version '%s' in the product so forcing the latest release.",
           strVersion.c_str());
    // The fallback fails only when the product has no release at all.
    m_spRelease = m_spProduct->GetNewestRelease();
    if (KR_CREATION_FAILED(m_spRelease))
        return false;
    return true;
}

// Checks that the release the product holds under this version is this very object, as the forced
// newest release is; a different object under the same version fails.
bool CXMLEltParse_product_save_release::AcceptRefusedRelease()
{
    // The forced release is already the product's own; anything else is a real conflict.
    std::shared_ptr<CRelease> spRelease = m_spProduct->GetRelease(m_spRelease->GetVersion());
    if (KR_IS_FALSE(spRelease == m_spRelease))
        return false;
    return true;
}

// Layers and playables both go to the bound release, whether it was found by version or forced.
std::shared_ptr<CXMLElementParser> CXMLEltParse_product_save_release::CreateLayerParser()
{
    return CXMLEltParse_product_save_release_layer::Create(shared_from_this(), m_spRelease);
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_product_save_release::CreatePlayableParser()
{
    return CXMLEltParse_product_save_release_playable::Create(shared_from_this(), m_spRelease);
}

std::shared_ptr<CXMLEltParse_product_save_release_layer> CXMLEltParse_product_save_release_layer::Create(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
{
    if (KR_HANDED_IN_NULL(spParentParser) || KR_HANDED_IN_NULL(spRelease))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_product_save_release_layer>(
        new CXMLEltParse_product_save_release_layer(spParentParser, spRelease));
}

CXMLEltParse_product_save_release_layer::CXMLEltParse_product_save_release_layer(
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease)
    : CXMLEltParse_product_release_layer(spParentParser, spRelease, false)
{
}

// Layer folders given by hash resolve under the product folder's save layers subfolder; for
// example, a product in /p gives /p/<SAVE_LAYERS_DIRNAME>.
CKRString CXMLEltParse_product_save_release_layer::GetHashFormBaseDir(const CProduct& rProduct) const
{
    const krpath pathSavesDir = krpath(rProduct.GetProductDirectory().View()) / CProduct::SAVE_LAYERS_DIRNAME;
    return fs_path_text(pathSavesDir);
}
