/*
 * Computes and checks a playable's content hash in one SHA-256 pass. UpdateHash stores the result.
 * Validate compares the stored hash with a fresh one and reports a mismatch as report lines rather
 * than as a failure.
 */
#include "quillmoor/model/CPlayable.h"

#include "krcommon/CSHA256Hasher.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CValidationReport.h"

bool CPlayable::ComputeHash(CKRString& rStrHash) const
{
    CSHA256Hasher hasher;
    if (KR_CALL_FAILED(hasher.StartHashing()))
        return false;
    const CKRString strType = ToString(m_eType);
    // Fields go in a fixed order: name, owner, parameters, type text, version text. Create time
    // and saved-from links are never hashed, so playables that differ only in those hash alike.
    for (const CKRString* pStrItem : {&m_strName, &m_strOwner, &m_strParameters, &strType, &m_objVersion.ToString()})
    {
        if (KR_CALL_FAILED(hasher.ConsumeRawUTF8String(*pStrItem)))
            return false;
    }
    // std::map keeps locales sorted, so the order in which names and descriptions were added does
    // not change the hash.
    for (const LocaleMap* pMapTexts : {&m_mapNames, &m_mapDescriptions})
    {
        for (const auto& rEntry : *pMapTexts)
        {
            if (KR_CALL_FAILED(hasher.ConsumeRawUTF8String(rEntry.first)) ||
                KR_CALL_FAILED(hasher.ConsumeRawUTF8String(rEntry.second)))
                return false;
        }
    }
    // Layer hashes go in list order, so reordering layers changes the hash. A single null entry
    // fails the whole computation.
    for (const std::shared_ptr<CNamedLayer>& spNamedLayer : m_vecLayers)
    {
        if (KR_IS_NULL(spNamedLayer))
            return false;
        const std::shared_ptr<CLayer>& spLayer = spNamedLayer->GetLayer();
        if (KR_IS_NULL(spLayer))
            return false;
        if (KR_CALL_FAILED(hasher.ConsumeRawUTF8String(spLayer->GetHash())))
            return false;
    }
    if (KR_CALL_FAILED(hasher.FinishHashing()))
        return false;
    rStrHash = hasher.GetHash();
    return true;
}

bool CPlayable::UpdateHash()
{
    // ComputeHash writes its output only after the last step succeeds, so on failure the stored
    // hash stays as it was.
    return ComputeHash(m_strHash);
}

bool CPlayable::Validate(CValidationReport& rOutput) const
{
    // Counting lines first means the closing "invalid" line follows only problems found in this
    // call, not lines already in a shared report.
    const std::size_t nLinesBefore = rOutput.GetLines().size();
    CKRString strComputed;
    if (KR_CALL_FAILED(ComputeHash(strComputed)))
        return false;
    if (strComputed != m_strHash)
        rOutput.AddLine(CKRString::FormatString("Playable hash does not match computed hash: %s %s", m_strName.c_str(),
                                                m_objVersion.ToString().c_str()));
    if (rOutput.GetLines().size() > nLinesBefore)
        rOutput.AddLine(
            CKRString::FormatString("Playable is invalid: %s %s", m_strName.c_str(), m_objVersion.ToString().c_str()));
    // True means the check ran; the verdict is in the report.
    return true;
}

bool CPlayable::ValidateWithoutLayers(CValidationReport& rOutput) const
{
    // The release checks the layers on disk itself.
    return Validate(rOutput);
}
