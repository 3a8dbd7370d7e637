// The test that a product document's reader would take a product back, made before writing.

#include "quillmoor/documents/internal/CProductXMLWriterElements.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/services/ContentPaths.h"

#include <cstdarg>

namespace {

// Logs why the product can't be written; always false.
bool Refuse(const CProduct& rProduct, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// Callers return its result directly, so each refusal logs a reason that names the product and
// also ends the check. The reason is formatted from szFormat and the variadic arguments before
// va_end releases them.
bool Refuse(const CProduct& rProduct, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const CKRString strReason = CKRString::FormatStringV(szFormat, args);
    va_end(args);
    KR_LOG(QUILLMOOR, LVL_ERROR, "Can't write product '%s': %s", rProduct.GetName().c_str(), strReason.c_str());
    return false;
}

// Accepts the half-open range from PLAYABLE_TYPE_STANDARD up to PLAYABLE_TYPE_COUNT.
// PLAYABLE_TYPE_COUNT itself, which the save parser passes as the type in its lookups, is rejected
// here as "no type".
bool IsKnownType(PlayableType eType)
{
    return eType >= PLAYABLE_TYPE_STANDARD && eType < PLAYABLE_TYPE_COUNT;
}

// Only product documents reach this check. Each named layer of the release must exist, hold a
// layer and carry a name. A null entry ends the check with false through KR_IS_NULL instead of
// through Refuse.
bool AreLayersReadable(const CProduct& rProduct, const CRelease& rRelease)
{
    const char* szVersion = rRelease.GetVersion().ToString().c_str();
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : rRelease.GetLayers())
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            return false;
        const char* szName = spNamedLayer->GetName().c_str();
        if (spNamedLayer->GetName().empty())
            return Refuse(rProduct, "a layer of release %s has no name", szVersion);
        // A layer without a folder of its own is read back into the folder its hash names.
        if (!spLayer->HasFixedDir() && !IsValidContentHash(spLayer->GetHash().View()))
            return Refuse(rProduct, "layer '%s' of release %s has neither a fixed folder nor a hash ('%s')", szName,
                          szVersion, spLayer->GetHash().c_str());
    }
    return true;
}

// Shared by the check of a playable inside a product and the check of a lone save. A localised
// name needs both a locale and a text. A description needs only its locale, so an empty
// description text passes.
bool AreTextsReadable(const CProduct& rProduct, const CPlayable& rPlayable, const char* szVersion)
{
    const char* szName = rPlayable.GetName().c_str();
    for (const auto& [strLocale, strText] : rPlayable.GetLocalizedNames())
    {
        if (strLocale.empty() || strText.empty())
            return Refuse(rProduct, "playable '%s' of release %s has an empty localised name or locale", szName,
                          szVersion);
    }
    for (const auto& rEntry : rPlayable.GetLocalizedDescriptions())
    {
        if (rEntry.first.empty())
            return Refuse(rProduct, "playable '%s' of release %s has a description without a locale", szName,
                          szVersion);
    }
    return true;
}

// The checks run in a fixed order and stop at the first failure: name, owner and version, then a
// known type, then texts, then the saved-from hash. Only for save documents does it then check the
// save's own hash and its save layer's hash.
bool IsPlayableReadable(const CProduct& rProduct, const CPlayable& rPlayable, const char* szVersion,
                        CProductXMLWriterElements::DocumentKind eKind)
{
    const char* szName = rPlayable.GetName().c_str();
    if (rPlayable.GetName().empty() || rPlayable.GetOwner().empty() || rPlayable.GetVersion().ToString().empty())
        return Refuse(rProduct, "playable '%s' of release %s lacks a name, an owner or a version", szName, szVersion);
    if (!IsKnownType(rPlayable.GetType()))
        return Refuse(rProduct, "playable '%s' of release %s has no type", szName, szVersion);
    if (!AreTextsReadable(rProduct, rPlayable, szVersion))
        return false;
    // The link to the playable it was saved from is written as that playable's hash.
    if (rPlayable.GetSavedFromPlayable() && rPlayable.GetSavedFromPlayableHash().empty())
        return Refuse(rProduct, "playable '%s' of release %s was saved from a playable without a hash", szName,
                      szVersion);
    // Product documents skip this step: their layers are checked per release by AreLayersReadable
    // instead.
    if (eKind == CProductXMLWriterElements::SAVE_DOCUMENT)
    {
        // A save is read back into the folder its own hash names, its layer by the layer's hash.
        const std::shared_ptr<CLayer> spSaveLayer = rPlayable.GetSaveLayer();
        if (!IsValidContentHash(rPlayable.GetHash().View()) || !spSaveLayer ||
            !IsValidContentHash(spSaveLayer->GetHash().View()))
            return Refuse(rProduct, "save '%s' of release %s lacks its own hash or a hashed save layer", szName,
                          szVersion);
    }
    return true;
}

} // namespace

// Checks the product name first. Then, release by release, it checks the version, the layers
// (product documents only), the locales and each playable, stopping at the first failure. A
// product with no releases passes once it has a name. FileSave calls this with SAVE_DOCUMENT on a
// one-release copy it builds for a single save.
bool CProductXMLWriterElements::IsReadable(const CProduct& rProduct, DocumentKind eKind)
{
    if (rProduct.GetName().empty())
        return Refuse(rProduct, "it has no name");
    for (const std::shared_ptr<CRelease>& spRelease : rProduct.GetReleases())
    {
        if (KR_IS_NULL(spRelease))
            return false;
        const char* szVersion = spRelease->GetVersion().ToString().c_str();
        if (spRelease->GetVersion().ToString().empty())
            return Refuse(rProduct, "a release has no version");
        if (eKind == PRODUCT_DOCUMENT && !AreLayersReadable(rProduct, *spRelease))
            return false;
        // Each release locale needs both a name and a value; one empty side refuses the whole
        // product.
        for (const auto& [strName, strValue] : spRelease->GetLocales())
        {
            if (strName.empty() || strValue.empty())
                return Refuse(rProduct, "release %s has a locale with an empty name or value", szVersion);
        }
        for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
        {
            if (KR_IS_NULL(spPlayable))
                return false;
            if (!IsPlayableReadable(rProduct, *spPlayable, szVersion, eKind))
                return false;
        }
    }
    return true;
}

// Checks one save through its own release and product. Unlike IsPlayableReadable, it requires no
// owner. Instead it requires that the playable the save came from yields a description with a
// release, a name and a version, the three attributes that a save's <playable> element must carry
// to be read back.
bool CProductXMLWriterElements::IsSavePlayableReadable(const CPlayable& rSave)
{
    const std::shared_ptr<CRelease> spRelease = rSave.GetRelease();
    if (KR_IS_NULL(spRelease))
        return false;
    const std::shared_ptr<CProduct> spProduct = spRelease->GetProduct();
    if (KR_IS_NULL(spProduct))
        return false;
    const CProduct& rProduct = *spProduct;
    if (rProduct.GetName().empty())
        return Refuse(rProduct, "it has no name");
    const char* szVersion = spRelease->GetVersion().ToString().c_str();
    const char* szName = rSave.GetName().c_str();
    // The save names no owner; the playable it was saved from supplies the rest.
    if (rSave.GetName().empty() || rSave.GetVersion().ToString().empty())
        return Refuse(rProduct, "save '%s' of release %s lacks a name or a version", szName, szVersion);
    if (!IsKnownType(rSave.GetType()))
        return Refuse(rProduct, "playable '%s' of release %s has no type", szName, szVersion);
    if (!AreTextsReadable(rProduct, rSave, szVersion))
        return false;
    const std::shared_ptr<CPlayable>& spSavedFrom = rSave.GetSavedFromPlayable();
    CPlayableDesc objSavedFrom;
    // The short-circuit order matters: GetPlayableDesc runs only when a saved-from playable
    // exists, and the description fields are read only after it has been filled.
    if (!spSavedFrom || !spSavedFrom->GetPlayableDesc(objSavedFrom) || objSavedFrom.GetRelease().ToString().empty() ||
        objSavedFrom.GetName().empty() || objSavedFrom.GetVersion().ToString().empty())
        return Refuse(rProduct,
                      "save '%s' of release %s lacks the release, name or version of the playable it was saved from",
                      szName, szVersion);
    return true;
}
