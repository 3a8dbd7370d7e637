/*
 * Resolves a hash reference against a product. It looks the hash up over every release first. Only
 * when saves are kept in the product folder does it load the save with that hash and look again.
 * The reference writes itself out as a single hash attribute.
 */
#include "quillmoor/model/CPlayableRef_Hash.h"

#include "krcommon/CXMLAttributeList.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"

std::shared_ptr<CPlayableRef> CPlayableRef_Hash::Create(const CKRString& strHash)
{
    return std::shared_ptr<CPlayableRef>(new CPlayableRef_Hash(strHash));
}

std::shared_ptr<CPlayable> CPlayableRef_Hash::Resolve(CProduct* pProduct)
{
    if (KR_HANDED_IN_NULL(pProduct))
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, "Resolving playable by hash: %s", m_strHash.c_str());
    std::shared_ptr<CPlayable> spPlayable = pProduct->GetPlayableByHash(m_strHash);
    if (spPlayable)
        return spPlayable;
    KR_LOG(QUILLMOOR, LVL_WARN, "Playable not found for hash: %s", m_strHash.c_str());
    // With saves kept elsewhere, a miss is final and gives empty.
    if (!CProduct::AreSavesInProductDir())
        return nullptr;
    KR_LOG(QUILLMOOR, LVL_INFO, "Resolving playable by hash: %s", m_strHash.c_str());
    if (KR_CALL_FAILED(pProduct->LoadSavePlayableFromHash(m_strHash)))
        return nullptr;
    // The second lookup decides the result, so a load that succeeds but adds no playable with this
    // hash still gives empty.
    return pProduct->GetPlayableByHash(m_strHash);
}

bool CPlayableRef_Hash::WriteXMLAttributes(CXMLAttributeList& rAttributes) const
{
    rAttributes.Add("hash", m_strHash);
    return true;
}

void CPlayableRef_Hash::OutputDebugInfo(int nLevel) const
{
    KR_LOG(QUILLMOOR, nLevel, "Hash:    %s", m_strHash.c_str());
}
