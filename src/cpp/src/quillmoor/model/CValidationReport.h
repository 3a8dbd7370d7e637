#pragma once
// What a check of content on disk found: a success flag and the lines that explain each
// problem. Adding a line clears the flag.

#include "krcommon/CKRString.h"

#include <vector>

class CValidationReport
{
public:
    void AddLine(const CKRString& strLine)
    {
        m_vecLines.push_back(strLine);
        m_bValid = false;
    }

    bool IsValid() const { return m_bValid; }
    const std::vector<CKRString>& GetLines() const { return m_vecLines; }

private:
    bool m_bValid = true;
    std::vector<CKRString> m_vecLines;
};
