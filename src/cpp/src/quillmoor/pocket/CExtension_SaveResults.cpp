// What a finished save of the extension gives: the new playable's parameters and the layer
// folders the save keeps.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/PlayableType.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/pocket/internal/ExtensionCalls.h"

#include <cstring>
#include <string>

namespace {

// Walks from the last entry to the first, dropping the folders the extension does not keep.
template <class TLayer>
void ApplyKeepFlags(const std::vector<TLayer>& vecLayers, std::vector<CKRString>& rVecLayerDirs)
{
    // The walk runs backward so that erasing index i shifts only entries already visited.
    // vecLayers and rVecLayerDirs must have the same length and order. With three layers flagged
    // keep, drop, drop, index 2 and then index 1 are erased, and only the first folder remains.
    for (std::size_t i = vecLayers.size(); i-- > 0;)
    {
        if (!vecLayers[i].m_bKeep)
        {
            KR_LOG(QUILLMOOR, LVL_INFO, "Not keeping: %s", rVecLayerDirs[i].c_str());
            rVecLayerDirs.erase(rVecLayerDirs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
            KR_LOG(QUILLMOOR, LVL_INFO, "Keeping: %s", rVecLayerDirs[i].c_str());
    }
}

} // namespace

bool CExtension::GetSaveResults(void* qxServer, void* pvOperation, CKRString& rStrParameters,
                                std::vector<CKRString>& rVecLayerDirs)
{
    // At least one table must be loaded. Generation 2 is chosen whenever its table is present.
    if (KR_HANDED_IN_NULL(qxServer) || KR_HANDED_IN_NULL(pvOperation) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (QM_ENTRY_MISSING(m_pQX2Funcs, QX2_GetSaveResults))
            return false;
    }
    else if (!m_pQXFuncs->QX_GetSaveResultsV6 && !m_pQXFuncs->QX_GetSaveResults)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Extension didn't implement any function to look up save results.");
        return false;
    }
    // qxServer is the handle record that StartServer made with NewHandle, and its first field
    // holds the pocket.
    CPocket* pPocket = static_cast<CPocket*>(static_cast<QXHandleRecord*>(qxServer)->m_pvPocket);
    if (KR_IS_NULL(pPocket))
        return false;
    std::shared_ptr<CPocketLaunchData> pLaunchData = pPocket->GetServerLaunchData();
    if (KR_IS_NULL(pLaunchData))
        return false;
    // Every launch layer is offered with keep set to true, and the extension clears the flag of
    // each one it drops.
    rVecLayerDirs = pLaunchData->GetLayerDirs();

    if (m_pQX2Funcs)
    {
        // The records point into the strings of rVecLayerDirs, which stay unchanged until
        // ApplyKeepFlags runs after the call. The const_cast only fits the record's field type.
        std::vector<QX2SaveLayer> arrLayers(rVecLayerDirs.size());
        for (std::size_t i = 0; i < arrLayers.size(); ++i)
            arrLayers[i] = QX2SaveLayer{const_cast<QM2Char*>(rVecLayerDirs[i].c_str()), true};
        QX2SaveResults objSaveResults{nullptr, static_cast<std::uint32_t>(arrLayers.size()), arrLayers.data()};
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_GetSaveResults(static_cast<QX2Server>(qxServer), pvOperation,
                                                           &objSaveResults)) ||
            KR_IS_NULL(objSaveResults.m_szPlayableParams))
            return false;
        // The parameters arrive as UTF-8 and are released with QM2_Free, which is std::free, so
        // the extension must allocate them with the host's QM2_AllocString.
        rStrParameters = CKRString::FromUTF8(objSaveResults.m_szPlayableParams,
                                             std::strlen(objSaveResults.m_szPlayableParams));
        QM2_Free(this, objSaveResults.m_szPlayableParams);
        ApplyKeepFlags(arrLayers, rVecLayerDirs);
        return true;
    }
    if (m_pQXFuncs->QX_GetSaveResultsV6)
    {
        // The wide copies live in vecWide for the whole call. Their pointers are taken only after
        // every push_back, so no reallocation can move them.
        std::vector<std::u16string> vecWide;
        for (const CKRString& strDir : rVecLayerDirs)
            vecWide.push_back(strDir.GetWide());
        std::vector<QXSaveLayer> arrLayers(vecWide.size());
        for (std::size_t i = 0; i < arrLayers.size(); ++i)
            arrLayers[i] = QXSaveLayer{vecWide[i].data(), true};
        QXSaveResults objSaveResults{nullptr, static_cast<std::uint32_t>(arrLayers.size()), arrLayers.data()};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetSaveResultsV6(static_cast<QXServer>(qxServer), pvOperation,
                                                           &objSaveResults)) ||
            KR_IS_NULL(objSaveResults.m_szPlayableParams))
            return false;
        rStrParameters = CKRString::FromUCS2(objSaveResults.m_szPlayableParams);
        QM_Free(this, objSaveResults.m_szPlayableParams);
        ApplyKeepFlags(arrLayers, rVecLayerDirs);
        return true;
    }
    // The oldest entry returns only the parameters and no keep flags, so the layers stay the
    // launch ones apart from the save rule below.
    QMChar* szParameters = m_pQXFuncs->QX_GetSaveResults(static_cast<QXServer>(qxServer), pvOperation);
    if (KR_IS_NULL(szParameters))
        return false;
    rStrParameters = CKRString::FromUCS2(szParameters);
    QM_Free(this, szParameters);
    const PlayableType eType = pPocket->GetPlayableDesc().GetType();
    if (eType == PLAYABLE_TYPE_SAVE || eType == PLAYABLE_TYPE_AUTO_SAVE)
    {
        // The loaded save's own layer comes first; the new save replaces it.
        if (rVecLayerDirs.empty())
            KR_LOG(QUILLMOOR, LVL_ERROR, "The loaded playable is a save but it has no layers!");
        else
            rVecLayerDirs.erase(rVecLayerDirs.begin());
    }
    return true;
}
