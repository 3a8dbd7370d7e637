#pragma once
// A save that is to be added to a product: what it is a save of, its own parameters, the
// playables it was made from, where its layer was written, the layer folders that must
// survive, and its locale, name and description. Travels as members of a request object.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CPlayableDesc.h"

#include <unordered_set>

class CJSONObject;

class CSavePlayableDesc
{
public:
    using DirSet = std::unordered_set<CKRString>;

    CSavePlayableDesc() = default;
    CSavePlayableDesc(const CPlayableDesc& objPlayableDesc, const CKRString& strPlayableParams,
                      const CKRString& strRunningPlayableHash, const CKRString& strSavedFromPlayableHash,
                      const CKRString& strSaveLayerDir, const DirSet& setLayerDirsToKeep, const CKRString& strLocale,
                      const CKRString& strSaveName, const CKRString& strSaveDesc);

    // Sets the fourteen members in their fixed order.
    bool ToJSON(CJSONObject& rObject) const;
    // Reads every member; the first missing or mistyped one ends the read (pStrError gets its
    // text) and what was read before it stays.
    bool FromJSON(const CJSONObject& rObject, CKRString* pStrError);
    // Whether some folder to keep is the same file-system object as this one.
    bool ShouldKeepLayerDir(const CKRString& strDir) const;

    const CPlayableDesc& GetPlayableDesc() const { return m_objPlayableDesc; }
    const CKRString& GetPlayableParams() const { return m_strPlayableParams; }
    const CKRString& GetRunningPlayableHash() const { return m_strRunningPlayableHash; }
    const CKRString& GetSavedFromPlayableHash() const { return m_strSavedFromPlayableHash; }
    const CKRString& GetSaveLayerDir() const { return m_strSaveLayerDir; }
    const DirSet& GetLayerDirsToKeep() const { return m_setLayerDirsToKeep; }
    const CKRString& GetLocale() const { return m_strLocale; }
    const CKRString& GetSaveName() const { return m_strSaveName; }
    const CKRString& GetSaveDesc() const { return m_strSaveDesc; }

private:
    CPlayableDesc m_objPlayableDesc;
    CKRString m_strPlayableParams;
    CKRString m_strRunningPlayableHash;
    CKRString m_strSavedFromPlayableHash;
    CKRString m_strSaveLayerDir;
    DirSet m_setLayerDirsToKeep;
    CKRString m_strLocale;
    CKRString m_strSaveName;
    CKRString m_strSaveDesc;
};
