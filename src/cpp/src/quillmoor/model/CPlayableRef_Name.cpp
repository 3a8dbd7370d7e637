/*
 * Resolves a name reference in two steps: it picks one release of the product, then scans that
 * release's playables with MatchesPlayable. Empty fields act as wildcards, and the highest
 * matching version wins. The same fields are written out as XML attributes and logged for
 * debugging.
 */
#include "quillmoor/model/CPlayableRef_Name.h"

#include "krcommon/CXMLAttributeList.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

std::shared_ptr<CPlayableRef> CPlayableRef_Name::Create(const CQMVersion& objReleaseVersion, const CKRString& strOwner,
                                                        PlayableType eType, const CKRString& strName,
                                                        const CQMVersion& objVersion)
{
    return std::shared_ptr<CPlayableRef>(new CPlayableRef_Name(objReleaseVersion, strOwner, eType, strName, objVersion));
}

std::shared_ptr<CPlayable> CPlayableRef_Name::Resolve(CProduct* pProduct)
{
    if (KR_HANDED_IN_NULL(pProduct))
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, "Resolving playable by name: %s", m_strName.c_str());
    // A release version with components must match a release exactly, so 2.0 finds nothing when
    // only 1.0 and 3.0 exist. With no components the newest release is searched. There is no
    // fallback to another release.
    const std::shared_ptr<CRelease> spRelease = m_objReleaseVersion.GetComponentCount() > 0
                                                    ? pProduct->GetRelease(m_objReleaseVersion)
                                                    : pProduct->GetNewestRelease();
    if (!spRelease)
        return nullptr;
    std::shared_ptr<CPlayable> spFound;
    for (const std::shared_ptr<CPlayable>& spPlayable : spRelease->GetPlayables())
    {
        if (KR_IS_NULL(spPlayable))
            continue;
        // Among equal versions the first one listed wins.
        if (MatchesPlayable(spPlayable.get()) && (!spFound || spPlayable->GetVersion() > spFound->GetVersion()))
            spFound = spPlayable;
    }
    return spFound;
}

bool CPlayableRef_Name::MatchesPlayable(const CPlayable* pPlayable) const
{
    if (KR_HANDED_IN_NULL(pPlayable))
        return false;
    // The name has no wildcard: an empty name in the reference matches only playables whose name
    // is also empty.
    if (pPlayable->GetName() != m_strName)
        return false;
    if (!m_strOwner.empty() && pPlayable->GetOwner() != m_strOwner)
        return false;
    if (m_eType != PLAYABLE_TYPE_COUNT && pPlayable->GetType() != m_eType)
        return false;
    // A set version must be equal, not just compatible. With no version every version passes, and
    // Resolve keeps the highest.
    if (m_objVersion.GetComponentCount() > 0 && !(pPlayable->GetVersion() == m_objVersion))
        return false;
    return true;
}

bool CPlayableRef_Name::WriteXMLAttributes(CXMLAttributeList& rAttributes) const
{
    // The release version is not written here, and the type is written even when it is
    // PLAYABLE_TYPE_COUNT.
    if (!m_strOwner.empty())
        rAttributes.Add("owner", m_strOwner);
    rAttributes.Add("type", ToString(m_eType));
    if (!m_strName.empty())
        rAttributes.Add("name", m_strName);
    if (!m_objVersion.ToString().empty())
        rAttributes.Add("version", m_objVersion.ToString());
    return true;
}

void CPlayableRef_Name::OutputDebugInfo(int nLevel) const
{
    KR_LOG(QUILLMOOR, nLevel, "Release: %s", m_objReleaseVersion.ToString().c_str());
    KR_LOG(QUILLMOOR, nLevel, "Owner:   %s", m_strOwner.c_str());
    KR_LOG(QUILLMOOR, nLevel, "Type:    %s", ToString(m_eType));
    KR_LOG(QUILLMOOR, nLevel, "Name:    %s", m_strName.c_str());
    KR_LOG(QUILLMOOR, nLevel, "Version: %s", m_objVersion.ToString().c_str());
}
