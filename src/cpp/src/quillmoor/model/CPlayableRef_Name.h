#pragma once
// A playable named by release version (none: the newest release), owner (empty: any), type
// (PLAYABLE_TYPE_COUNT: any), name and version (none: any, the highest winning).

#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/model/PlayableType.h"

class CPlayableRef_Name : public CPlayableRef
{
public:
    static std::shared_ptr<CPlayableRef> Create(const CQMVersion& objReleaseVersion, const CKRString& strOwner,
                                                PlayableType eType, const CKRString& strName,
                                                const CQMVersion& objVersion);

    std::shared_ptr<CPlayable> Resolve(CProduct* pProduct) override;
    bool MatchesPlayable(const CPlayable* pPlayable) const;
    // Carries product, release version and name only.
    bool ToCWProductRef(const CKRString& strProductName, CCWProductRef& rRef) const override;
    bool WriteXMLAttributes(CXMLAttributeList& rAttributes) const override;
    void OutputDebugInfo(int nLevel) const override;

private:
    CPlayableRef_Name(const CQMVersion& objReleaseVersion, const CKRString& strOwner, PlayableType eType,
                      const CKRString& strName, const CQMVersion& objVersion)
        : m_objReleaseVersion(objReleaseVersion), m_strOwner(strOwner), m_eType(eType), m_strName(strName),
          m_objVersion(objVersion)
    {
    }

    CQMVersion m_objReleaseVersion;
    CKRString m_strOwner;
    PlayableType m_eType;
    CKRString m_strName;
    CQMVersion m_objVersion;
};
