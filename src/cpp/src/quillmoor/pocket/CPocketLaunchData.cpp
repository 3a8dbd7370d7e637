/*
 * Builds the launch data from a playable. The playable's parameters and the given locale go to the
 * constructor, then the folder list is filled so that the extra folder, when given, comes before
 * the layers' folders.
 */
#include "quillmoor/pocket/CPocketLaunchData.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"

#include <new>

std::shared_ptr<CPocketLaunchData> CPocketLaunchData::Create(const CPlayable* pPlayable, const CKRString& strLocale,
                                                             const CKRString& strExtraLayerDir)
{
    if (KR_HANDED_IN_NULL(pPlayable))
        return {};
    std::shared_ptr<CPocketLaunchData> spLaunchData(new (std::nothrow)
                                                        CPocketLaunchData(pPlayable->GetParameters(), strLocale));
    if (KR_CREATION_FAILED(spLaunchData))
        return {};
    if (!strExtraLayerDir.empty())
        spLaunchData->m_vecLayerDirs.push_back(strExtraLayerDir);
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : pPlayable->GetLayers())
    {
        // A null named layer, or one without a layer, adds no folder; the remaining folders keep
        // their order.
        if (KR_IS_NULL(spNamedLayer))
            continue;
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            continue;
        spLaunchData->m_vecLayerDirs.push_back(spLayer->GetLayerDir());
    }
    return spLaunchData;
}
