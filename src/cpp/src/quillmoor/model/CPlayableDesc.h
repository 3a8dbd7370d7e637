/*
 * Holds a playable's identity as plain values. The constructor sets them once and the getters read
 * them; there are no setters, so a copy stays readable after the playable or its release is gone.
 */
#pragma once
// A playable named without its layers: product, release version, hash, owner, type, name
// and version.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/model/PlayableType.h"

class CPlayableDesc
{
public:
    // When default-constructed, every string is empty, both versions are default and the type is
    // PLAYABLE_TYPE_COUNT, the same value the name reference reads as any type.
    CPlayableDesc() = default;
    CPlayableDesc(const CKRString& strProduct, const CQMVersion& objRelease, const CKRString& strHash,
                  const CKRString& strOwner, PlayableType eType, const CKRString& strName, const CQMVersion& objVersion)
        : m_strProduct(strProduct), m_objRelease(objRelease), m_strHash(strHash), m_strOwner(strOwner), m_eType(eType),
          m_strName(strName), m_objVersion(objVersion)
    {
    }

    const CKRString& GetProduct() const { return m_strProduct; }
    // This is the version of the release that holds the playable; the playable's own version is
    // GetVersion.
    const CQMVersion& GetRelease() const { return m_objRelease; }
    const CKRString& GetHash() const { return m_strHash; }
    const CKRString& GetOwner() const { return m_strOwner; }
    PlayableType GetType() const { return m_eType; }
    const CKRString& GetName() const { return m_strName; }
    const CQMVersion& GetVersion() const { return m_objVersion; }

    // "product=%s release=%s name=%s".
    CKRString ToString() const;

private:
    CKRString m_strProduct;
    CQMVersion m_objRelease;
    CKRString m_strHash;
    CKRString m_strOwner;
    PlayableType m_eType = PLAYABLE_TYPE_COUNT;
    CKRString m_strName;
    CQMVersion m_objVersion;
};
