// The cost record's one use of a layer diff lives with the diff, above the protocol.
#include "quillmoor/protocol/CChangeCost.h"

#include "krcommon/SaturatingAdd.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/CChunkArchiveReader.h"
#include "quillmoor/model/CChunk.h"
#include "quillmoor/librarian/layers/CLayerDiff.h"

bool CChangeCost::IncChangeCost(const std::shared_ptr<CLayerDiff>& spLayerDiff)
{
    if (KR_HANDED_IN_NULL(spLayerDiff))
        return false;
    for (const std::shared_ptr<CChunk>& spMissingChunk : spLayerDiff->GetMissingChunks())
    {
        if (KR_IS_NULL(spMissingChunk))
            return false;
        // What the download may take, which is more than 0 when the manifest gives no archive size.
        m_uBytesToDownload = SaturatingAdd(m_uBytesToDownload, CChunkArchiveReader::MaxArchiveSize(*spMissingChunk));
        m_uBytesToInstall = SaturatingAdd(m_uBytesToInstall, spMissingChunk->GetSize());
    }
    for (const CLayerDiff::CFileInfo& rExtraFile : spLayerDiff->GetExtraFiles())
        m_uBytesToUninstall = SaturatingAdd(m_uBytesToUninstall, rExtraFile.m_uSize);
    return true;
}
