#pragma once
// A playable named by its hash.

#include "quillmoor/model/CPlayableRef.h"

class CPlayableRef_Hash : public CPlayableRef
{
public:
    static std::shared_ptr<CPlayableRef> Create(const CKRString& strHash);

    // Looks the hash up over all releases; a save not loaded yet is read from the saves
    // folder when saves live beside the product.
    std::shared_ptr<CPlayable> Resolve(CProduct* pProduct) override;
    bool ToCWProductRef(const CKRString& strProductName, CCWProductRef& rRef) const override;
    bool WriteXMLAttributes(CXMLAttributeList& rAttributes) const override;
    void OutputDebugInfo(int nLevel) const override;

    const CKRString& GetHash() const { return m_strHash; }

private:
    explicit CPlayableRef_Hash(const CKRString& strHash) : m_strHash(strHash) {}

    CKRString m_strHash;
};
