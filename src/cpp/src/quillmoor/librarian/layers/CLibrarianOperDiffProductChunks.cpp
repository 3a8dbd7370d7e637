#include "quillmoor/librarian/layers/CLibrarianOperDiffProductChunks.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/librarian/layers/ShareWork.h"
#include "quillmoor/protocol/CChangeCost.h"

#include <utility>
#include <vector>

CLibrarianOperDiffProductChunks::CLibrarianOperDiffProductChunks(const LayerMap& mapCWToDiskLayers,
                                                                 bool bShouldHashFiles, ReaderCounts vecReaders)
    : m_mapCWToDiskLayers(mapCWToDiskLayers), m_vecReaders(std::move(vecReaders)), m_bShouldHashFiles(bShouldHashFiles)
{
    for (const std::shared_ptr<CLibrarianLayerLockState::ReaderCount>& spReaders : m_vecReaders)
        ++*spReaders;
}

CLibrarianOperDiffProductChunks::~CLibrarianOperDiffProductChunks()
{
    // Dropped before it ran.
    StopReading();
}

void CLibrarianOperDiffProductChunks::StopReading()
{
    for (const std::shared_ptr<CLibrarianLayerLockState::ReaderCount>& spReaders : m_vecReaders)
        --*spReaders;
    m_vecReaders.clear();
}

bool CLibrarianOperDiffProductChunks::Perform()
{
    // Counted out before the owner can see the result, so it may change the layers at once.
    const bool bDiffed = DiffLayers();
    StopReading();
    if (bDiffed)
        MarkFinished();
    return bDiffed;
}

bool CLibrarianOperDiffProductChunks::DiffLayers()
{
    std::vector<std::pair<std::shared_ptr<CLayer>, std::shared_ptr<CLayer>>> vecLayers;
    for (const auto& [spCWLayer, spDiskLayer] : m_mapCWToDiskLayers)
    {
        if (KR_IS_NULL(spCWLayer))
            return false;
        if (KR_IS_NULL(spDiskLayer))
            return false;
        vecLayers.emplace_back(spCWLayer, spDiskLayer);
    }
    // The layers are diffed side by side: a layer of a few large files then hashes while one of
    // many small files is still walked, where one after the other would leave the cores idle.
    std::vector<std::shared_ptr<CLayerDiff>> vecDiffs(vecLayers.size());
    ShareWork(vecLayers.size(), MAX_LAYERS_AT_ONCE,
              [this, &vecLayers, &vecDiffs]
              {
                  return [this, &vecLayers, &vecDiffs](std::size_t nLayer)
                  {
                      vecDiffs[nLayer] = CLayerDiff::Create(vecLayers[nLayer].first, vecLayers[nLayer].second,
                                                            m_bShouldHashFiles, m_bVerbose);
                  };
              });
    for (std::shared_ptr<CLayerDiff>& spLayerDiff : vecDiffs)
    {
        if (KR_CREATION_FAILED(spLayerDiff))
            return false;
        m_setLayerDiffs.insert(std::move(spLayerDiff));
    }
    return true;
}

bool CLibrarianOperDiffProductChunks::ComputeChangeCost(CChangeCost& rObjChangeCost) const
{
    if (KR_IS_FALSE(GetStatus() == OPER_STATUS_FINISHED))
        return false;
    CChangeCost objChangeCost;
    for (const std::shared_ptr<CLayerDiff>& spLayerDiff : m_setLayerDiffs)
    {
        if (KR_IS_NULL(spLayerDiff))
            return false;
        if (KR_CALL_FAILED(objChangeCost.IncChangeCost(spLayerDiff)))
            return false;
    }
    rObjChangeCost = objChangeCost;
    return true;
}
