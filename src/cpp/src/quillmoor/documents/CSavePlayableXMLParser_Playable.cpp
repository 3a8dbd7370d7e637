// The <playable> element of a save description: which playable the save was saved from.

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/documents/internal/CSavePlayableXMLParser_Handlers.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CPlayableDesc.h"
#include "quillmoor/model/CPlayableRef_Name.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

namespace {

// Used both as the element's name and in error messages about its attributes.
const char* const PLAYABLE_ELEMENT = "playable";

} // namespace

// The two output pointers, the parent and the product must all be non-null, or no handler is
// created.
std::shared_ptr<CXMLEltParse_save_playable> CXMLEltParse_save_playable::Create(
    std::shared_ptr<CPlayable>* pspPlayable, std::shared_ptr<CRelease>* pspRelease,
    const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct,
    const CSaveArgs& rSaveArgs)
{
    if (KR_HANDED_IN_NULL(pspPlayable) || KR_HANDED_IN_NULL(pspRelease) || KR_HANDED_IN_NULL(spParentParser) ||
        KR_HANDED_IN_NULL(spProduct))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_save_playable>(
        new CXMLEltParse_save_playable(pspPlayable, pspRelease, spParentParser, spProduct, rSaveArgs));
}

CXMLEltParse_save_playable::CXMLEltParse_save_playable(std::shared_ptr<CPlayable>* pspPlayable,
                                                       std::shared_ptr<CRelease>* pspRelease,
                                                       const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                       const std::shared_ptr<CProduct>& spProduct,
                                                       const CSaveArgs& rSaveArgs)
    : CXMLElementParser(PLAYABLE_ELEMENT, spParentParser), m_pspPlayable(pspPlayable), m_pspRelease(pspRelease),
      m_spProduct(spProduct), m_objSaveArgs(rSaveArgs)
{
}

// Requires the save layer that the enclosing <save> start created, so that start must have run
// first. The release, name and version attributes are all required. A saved-from playable that
// cannot be found still returns true but leaves the outputs unset.
bool CXMLEltParse_save_playable::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (KR_IS_NULL(m_spProduct) || KR_IS_NULL(m_objSaveArgs.m_spLayer))
        return false;
    if (!AreKnownAttributes(mapAttributes, {"release", "name", "version"}, PLAYABLE_ELEMENT))
        return false;
    const CKRString strRelease = AttributeOrEmpty(mapAttributes, "release");
    const CKRString strName = AttributeOrEmpty(mapAttributes, "name");
    const CKRString strVersion = AttributeOrEmpty(mapAttributes, "version");
    if (!IsRequiredPresent(strRelease, PLAYABLE_ELEMENT, "release") ||
        !IsRequiredPresent(strName, PLAYABLE_ELEMENT, "name") ||
        !IsRequiredPresent(strVersion, PLAYABLE_ELEMENT, "version"))
        return false;
    const CQMVersion objRelease(strRelease);
    const CQMVersion objVersion(strVersion);
    std::shared_ptr<CPlayable> spSavedFrom;
    CPlayableDesc objFoundDesc;
    if (!FindSavedFromPlayable(objRelease, strName, objVersion, spSavedFrom, objFoundDesc))
        return false;
    if (!spSavedFrom)
    {
        // The document still counts as read; the save just never reaches the product.
        KR_LOG(QUILLMOOR, LVL_ERROR,
               "Couldn't find playable release=%s name='%s' version='%s' in its release or newest release, even "
               "looking for a different version.",
               strRelease.c_str(), strName.c_str(), strVersion.c_str());
        return true;
    }
    // Logs at info level when the match came from another release or another version than the one
    // requested.
    if (objRelease != objFoundDesc.GetRelease() || objVersion != spSavedFrom->GetVersion())
        KR_LOG(QUILLMOOR, LVL_INFO,
               "For playable release=%s name='%s' version='%s' using compatible release %s and version '%s'",
               strRelease.c_str(), strName.c_str(), strVersion.c_str(), objFoundDesc.GetRelease().ToString().c_str(),
               spSavedFrom->GetVersion().ToString().c_str());
    return MakeSavePlayable(spSavedFrom);
}

// Tries four lookups in order, each with an empty owner and PLAYABLE_TYPE_COUNT as the type.
// Example: for release 2.0, name X and version 3, it tries (2.0, X, 3), then (2.0, X, any), then
// (any, X, 3), then (any, X, any). The first lookup that resolves to a playable in a compatible
// release wins. A resolved but incompatible playable is logged as a warning and the next lookup is
// tried.
bool CXMLEltParse_save_playable::FindSavedFromPlayable(const CQMVersion& objRelease, const CKRString& strName,
                                                       const CQMVersion& objVersion,
                                                       std::shared_ptr<CPlayable>& rSpFound,
                                                       CPlayableDesc& rFoundDesc) const
{
    // Its own release first, then the newest one; in each the exact version first, then any.
    const CQMVersion objAny;
    const std::shared_ptr<CPlayableRef> aspRefs[] = {
        CPlayableRef_Name::Create(objRelease, CKRString(), PLAYABLE_TYPE_COUNT, strName, objVersion),
        CPlayableRef_Name::Create(objRelease, CKRString(), PLAYABLE_TYPE_COUNT, strName, objAny),
        CPlayableRef_Name::Create(objAny, CKRString(), PLAYABLE_TYPE_COUNT, strName, objVersion),
        CPlayableRef_Name::Create(objAny, CKRString(), PLAYABLE_TYPE_COUNT, strName, objAny),
    };
    // Cleared first so that the caller sees null when no lookup matches; in that case rFoundDesc
    // may still hold the description of the last incompatible playable.
    rSpFound.reset();
    for (const std::shared_ptr<CPlayableRef>& spRef : aspRefs)
    {
        if (KR_IS_NULL(spRef))
            return false;
        std::shared_ptr<CPlayable> spPlayable = spRef->Resolve(m_spProduct.get());
        if (!spPlayable)
            continue;
        if (KR_CALL_FAILED(spPlayable->GetPlayableDesc(rFoundDesc)))
            return false;
        // Compatibility is judged by the product name together with the requested release and the
        // found one.
        if (CProduct::AreReleasesCompatible(m_spProduct->GetName(), objRelease, rFoundDesc.GetRelease()))
        {
            rSpFound = spPlayable;
            return true;
        }
        KR_LOG(QUILLMOOR, LVL_WARN, "Playable release=%s name='%s' version='%s' is not compatible with release %s",
               objRelease.ToString().c_str(), strName.c_str(), objVersion.ToString().c_str(),
               rFoundDesc.GetRelease().ToString().c_str());
    }
    return true;
}

// The save playable is created in the release of the playable it came from, with the save's own
// name, version and type. It takes over that playable's parameters. Its own save layer is added
// before the inherited layers, so it comes first in the layer order. The outputs are written only
// when every step succeeds.
bool CXMLEltParse_save_playable::MakeSavePlayable(const std::shared_ptr<CPlayable>& spSavedFrom)
{
    std::shared_ptr<CRelease> spRelease = spSavedFrom->GetRelease();
    if (KR_IS_NULL(spRelease))
        return false;
    std::shared_ptr<CPlayable> spSavePlayable =
        CPlayable::Create(m_objSaveArgs.m_strName, CQMVersion(m_objSaveArgs.m_strVersion), CKRString(),
                          m_objSaveArgs.m_eType, spRelease, CKRString());
    if (KR_CREATION_FAILED(spSavePlayable))
        return false;
    // An empty create-time is allowed; a value that SetCreateTime rejects fails the whole element.
    if (!m_objSaveArgs.m_strCreateTime.empty() && !spSavePlayable->SetCreateTime(m_objSaveArgs.m_strCreateTime))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' is an invalid value for attribute '%s' in <%s>",
               m_objSaveArgs.m_strCreateTime.c_str(), "create-time", CXMLEltParse_save::ELEMENT_NAME);
        return false;
    }
    if (KR_CALL_FAILED(spSavePlayable->SetSavedFromPlayable(spSavedFrom)) ||
        KR_CALL_FAILED(spSavePlayable->SetParameters(spSavedFrom->GetParameters())) ||
        KR_CALL_FAILED(spSavePlayable->AddLayer(m_objSaveArgs.m_spLayer)))
        return false;
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : spSavedFrom->GetLayers())
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        if (KR_CALL_FAILED(spSavePlayable->AddLayer(spNamedLayer)))
            return false;
    }
    *m_pspPlayable = spSavePlayable;
    *m_pspRelease = spRelease;
    // The caller's playable and release are now set, and HandleEnd of <save> adds them.
    return true;
}
