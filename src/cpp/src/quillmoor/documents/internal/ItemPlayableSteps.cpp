/*
 * Shared steps of the save and mod readers. They check an item element's product and type
 * attributes, make a layer for the folder of the file being parsed, and add that layer and the
 * item's playable to a release.
 */
#include "quillmoor/documents/internal/ItemPlayableSteps.h"

#include "krcommon/CXMLElementParser.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

bool IsItemProduct(const CKRString& strProduct, const CProduct& rProduct, const char* szElement)
{
    // An empty product attribute fails here first; otherwise the text must equal the product's
    // name exactly.
    if (!IsRequiredPresent(strProduct, szElement, "product"))
        return false;
    if (strProduct != rProduct.GetName())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> had product '%s'.  Expected '%s'", szElement, strProduct.c_str(),
               rProduct.GetName().c_str());
        return false;
    }
    return true;
}

bool ReadItemPlayableType(const CKRString& strType, const char* szElement, PlayableType& rEType)
{
    // FromString's PLAYABLE_TYPE_COUNT marks text it did not recognise; rEType is set either way.
    rEType = FromString(strType);
    if (rEType != PLAYABLE_TYPE_COUNT)
        return true;
    KR_LOG(QUILLMOOR, LVL_ERROR, "'%s' is an invalid value for attribute '%s' in <%s>", strType.c_str(), "type",
           szElement);
    return false;
}

std::shared_ptr<CNamedLayer> CreateItemLayer(const CXMLElementParser& rElement, const char* szNamePrefix)
{
    // Only the owning parser knows the file; without it there is no folder to name.
    const CKRString strFileName = rElement.GetCurFileName();
    if (KR_IS_FALSE(!strFileName.empty()))
        return nullptr;
    // For a file saves/a1/save_playable.xml, the layer's directory is saves/a1 and its name is
    // szNamePrefix followed by a1.
    const krpath pathDirectory = krpath(strFileName.View()).parent_path();
    const CKRString strDirectory = fs_path_text(pathDirectory);
    CKRString strLayerName(szNamePrefix);
    strLayerName += std::string_view(pathDirectory.filename().native());
    // The folder's layer is made with an empty hash.
    std::shared_ptr<CLayer> spLayer = CLayer::Create(strDirectory, CKRString());
    if (KR_CREATION_FAILED(spLayer))
        return nullptr;
    std::shared_ptr<CNamedLayer> spNamedLayer = CNamedLayer::Create(strLayerName, spLayer);
    if (KR_CREATION_FAILED(spNamedLayer))
        return nullptr;
    return spNamedLayer;
}

bool AddItemToRelease(const std::shared_ptr<CNamedLayer>& spItemLayer, const std::shared_ptr<CRelease>& spRelease,
                      const std::shared_ptr<CPlayable>& spPlayable)
{
    if (KR_IS_NULL(spItemLayer))
        return false;
    // A missing playable or release is not an error: nothing is added and the call succeeds,
    // though the layer itself must exist.
    if (!spPlayable || !spRelease)
        return true;
    // The layer goes in before the playable, and nothing here removes it again if adding the
    // playable fails.
    if (KR_CALL_FAILED(spRelease->AddLayer(spItemLayer)))
        return false;
    if (KR_CALL_FAILED(spRelease->AddPlayable(spPlayable)))
        return false;
    return true;
}
