#pragma once
// Diffs every layer of a product on the change plan's operation queue: one diff per pair of a
// warehouse layer and the disk layer of the same layer, all within one turn, a few layers at once.

#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CChangeCost;
class CLayer;
class CLayerDiff;

class CLibrarianOperDiffProductChunks : public CQuillmoorOperation
{
public:
    using LayerMap = std::unordered_map<std::shared_ptr<CLayer>, std::shared_ptr<CLayer>>;
    using LayerDiffSet = std::unordered_set<std::shared_ptr<CLayerDiff>>;
    using ReaderCounts = std::vector<std::shared_ptr<CLibrarianLayerLockState::ReaderCount>>;

    // At most this many layers are diffed at once, each on a thread of its own.
    static constexpr unsigned MAX_LAYERS_AT_ONCE = 4;

    // Counts itself among the readers of the installed layers it diffs until it has read them,
    // so no plan changes one of them under it, even after its own plan has let it go.
    CLibrarianOperDiffProductChunks(const LayerMap& mapCWToDiskLayers, bool bShouldHashFiles, ReaderCounts vecReaders = {});

    bool Perform() override;

    // Read by the owner once the operation has finished.
    const LayerDiffSet& GetLayerDiffs() const { return m_setLayerDiffs; }
    // The sum of the diffs' costs; needs the operation finished. The cost is left as it was on failure.
    bool ComputeChangeCost(CChangeCost& rObjChangeCost) const;

protected:
    ~CLibrarianOperDiffProductChunks() override;

private:
    bool DiffLayers();
    void StopReading();

    LayerMap m_mapCWToDiskLayers;
    ReaderCounts m_vecReaders;
    bool m_bShouldHashFiles;
    bool m_bVerbose = false;
    LayerDiffSet m_setLayerDiffs;
};
