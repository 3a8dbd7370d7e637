/*
 * Binds a name to a layer that several named layers may share. A null layer is refused both at
 * creation and by SetLayer. ValidateAndUpdateLayer swaps in an equal existing layer, so all its
 * holders point to one object.
 */
#include "quillmoor/model/CNamedLayer.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/model/CLayer.h"

std::shared_ptr<CNamedLayer> CNamedLayer::Create(const CKRString& strName, const std::shared_ptr<CLayer>& spLayer)
{
    if (KR_HANDED_IN_NULL(spLayer))
        return nullptr;
    return std::shared_ptr<CNamedLayer>(new CNamedLayer(strName, spLayer));
}

CKRString CNamedLayer::GetHash() const
{
    // Returns an empty text when no layer is held.
    if (KR_IS_NULL(m_spLayer))
        return CKRString();
    return m_spLayer->GetHash();
}

bool CNamedLayer::SetLayer(const std::shared_ptr<CLayer>& spLayer)
{
    if (KR_HANDED_IN_NULL(spLayer))
        return false;
    m_spLayer = spLayer;
    return true;
}

bool CNamedLayer::ValidateAndUpdateLayer(const std::shared_ptr<CLayer>& spExistingLayer)
{
    if (KR_IS_NULL(m_spLayer))
        return false;
    if (KR_HANDED_IN_NULL(spExistingLayer))
        return false;
    if (m_spLayer->GetHash() != spExistingLayer->GetHash() ||
        m_spLayer->GetLayerDir() != spExistingLayer->GetLayerDir() ||
        m_spLayer->HasFixedDir() != spExistingLayer->HasFixedDir())
        return false;
    m_spLayer = spExistingLayer;
    return true;
}
