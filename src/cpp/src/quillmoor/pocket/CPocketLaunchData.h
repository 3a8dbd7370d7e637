#pragma once
// What a game extension is given to start a server or a client: the content folders in the
// order it should see them, the playable's parameters and the locale. Never changed after Create.

#include "krcommon/CKRString.h"

#include <memory>
#include <vector>

class CPlayable;

class CPocketLaunchData
{
public:
    CPocketLaunchData(const CKRString& strParameters, const CKRString& strLocale)
        : m_strParameters(strParameters), m_strLocale(strLocale)
    {
    }

    // The extra folder first when not empty, then each named layer's folder in the playable's
    // order; a broken layer entry is logged and left out. Empty only for a null playable.
    static std::shared_ptr<CPocketLaunchData> Create(const CPlayable* pPlayable, const CKRString& strLocale,
                                                     const CKRString& strExtraLayerDir);

    const std::vector<CKRString>& GetLayerDirs() const { return m_vecLayerDirs; }
    const CKRString& GetParameters() const { return m_strParameters; }
    const CKRString& GetLocale() const { return m_strLocale; }

private:
    std::vector<CKRString> m_vecLayerDirs;
    CKRString m_strParameters;
    CKRString m_strLocale;
};
