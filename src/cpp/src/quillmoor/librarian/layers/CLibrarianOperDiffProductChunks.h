#pragma once
// Diffs every layer of a product on the change plan's operation queue: one diff per pair of a
// warehouse layer and the disk layer of the same layer, all within one turn, a few layers at once.

#include "quillmoor/services/CQuillmoorOperation.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

class CChangeCost;
class CLayer;
class CLayerDiff;

class CLibrarianOperDiffProductChunks : public CQuillmoorOperation
{
public:
    using LayerMap = std::unordered_map<std::shared_ptr<CLayer>, std::shared_ptr<CLayer>>;
    using LayerDiffSet = std::unordered_set<std::shared_ptr<CLayerDiff>>;

    // At most this many layers are diffed at once, each on a thread of its own.
    static constexpr unsigned MAX_LAYERS_AT_ONCE = 4;

    CLibrarianOperDiffProductChunks(const LayerMap& mapCWToDiskLayers, bool bShouldHashFiles)
        : m_mapCWToDiskLayers(mapCWToDiskLayers), m_bShouldHashFiles(bShouldHashFiles)
    {
    }

    bool Perform() override;

    // Read by the owner once the operation has finished.
    const LayerDiffSet& GetLayerDiffs() const { return m_setLayerDiffs; }
    // The sum of the diffs' costs; needs the operation finished. The cost is left as it was on failure.
    bool ComputeChangeCost(CChangeCost& rObjChangeCost) const;

protected:
    ~CLibrarianOperDiffProductChunks() override = default;

private:
    LayerMap m_mapCWToDiskLayers;
    bool m_bShouldHashFiles;
    bool m_bVerbose = false;
    LayerDiffSet m_setLayerDiffs;
};
