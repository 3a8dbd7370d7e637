/*
 * Builds a layer diff in two steps: construct it around the warehouse layer, then fill it by
 * comparing that layer's folder against its chunks, returning an empty pointer if either step
 * fails.
 */
#include "quillmoor/librarian/layers/CLayerDiff.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"

#include <new>

std::shared_ptr<CLayerDiff> CLayerDiff::Create(const std::shared_ptr<CLayer>& spLayer,
                                               const std::shared_ptr<CLayer>& spDiskLayer, bool bShouldHashFiles,
                                               bool bVerbose)
{
    if (KR_HANDED_IN_NULL(spLayer))
        return nullptr;
    if (KR_HANDED_IN_NULL(spDiskLayer))
        return nullptr;
    std::shared_ptr<CLayerDiff> spLayerDiff(new (std::nothrow) CLayerDiff(spLayer));
    if (KR_CREATION_FAILED(spLayerDiff))
        return nullptr;
    // A diff whose comparison fails is dropped, so callers never get a half-filled one.
    if (KR_CALL_FAILED(spLayerDiff->FindDifferences(spDiskLayer, bShouldHashFiles, bVerbose)))
        return nullptr;
    return spLayerDiff;
}
