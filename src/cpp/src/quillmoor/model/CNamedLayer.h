#pragma once
// A layer as a release or a playable refers to it: a name bound to a layer object that
// several named layers of one product may share.

#include "krcommon/CKRString.h"

#include <memory>

class CLayer;

class CNamedLayer
{
public:
    static std::shared_ptr<CNamedLayer> Create(const CKRString& strName, const std::shared_ptr<CLayer>& spLayer);

    const CKRString& GetName() const { return m_strName; }
    const std::shared_ptr<CLayer>& GetLayer() const { return m_spLayer; }
    // The layer's hash.
    CKRString GetHash() const;
    bool SetLayer(const std::shared_ptr<CLayer>& spLayer);
    // Takes the existing layer in place of the own one when both agree on hash, folder and
    // fixed-folder flag; false, changing nothing, when they do not.
    bool ValidateAndUpdateLayer(const std::shared_ptr<CLayer>& spExistingLayer);

private:
    CNamedLayer(const CKRString& strName, const std::shared_ptr<CLayer>& spLayer) : m_strName(strName), m_spLayer(spLayer) {}

    CKRString m_strName;
    std::shared_ptr<CLayer> m_spLayer;
};
