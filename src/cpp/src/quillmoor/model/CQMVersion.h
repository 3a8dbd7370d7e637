#pragma once
// A dotted version ("2.8.0.0"). Only its text is held so far: the text is kept exactly as
// given and given back by ToString.

#include "krcommon/CKRString.h"

class CQMVersion
{
public:
    CQMVersion() = default;
    explicit CQMVersion(const CKRString& strVersion);

    const CKRString& ToString() const { return m_strVersion; }

private:
    CKRString m_strVersion;
};
