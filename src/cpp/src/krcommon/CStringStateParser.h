#pragma once
// Runs a CStringStateTable over a text to find how long an accepted start it has.

#include "krcommon/CKRString.h"
#include "krcommon/CStringStateTable.h"

class CStringStateParser
{
public:
    explicit CStringStateParser(const CStringStateTable& table) : m_table(table) {}

    // The length of the longest accepted start of the text, or 0 when it is rejected. Traced
    // step by step on "KR Common" at level 15.
    int TestString(const CKRString& strText) const;

private:
    const CStringStateTable& m_table;
};
