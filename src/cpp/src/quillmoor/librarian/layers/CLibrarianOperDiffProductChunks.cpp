#include "quillmoor/librarian/layers/CLibrarianOperDiffProductChunks.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"
#include "quillmoor/protocol/CChangeCost.h"

bool CLibrarianOperDiffProductChunks::Perform()
{
    for (const auto& [spCWLayer, spDiskLayer] : m_mapCWToDiskLayers)
    {
        if (KR_IS_NULL(spCWLayer))
            return false;
        if (KR_IS_NULL(spDiskLayer))
            return false;
        std::shared_ptr<CLayerDiff> spLayerDiff =
            CLayerDiff::Create(spCWLayer, spDiskLayer, m_bShouldHashFiles, m_bVerbose);
        if (KR_CREATION_FAILED(spLayerDiff))
            return false;
        m_setLayerDiffs.insert(std::move(spLayerDiff));
    }
    MarkFinished();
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
