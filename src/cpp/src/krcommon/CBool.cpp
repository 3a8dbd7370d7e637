#include "krcommon/CBool.h"

#include <cctype>

bool CBool::FromString(const CKRString& strValue)
{
    CKRString strLower(strValue);
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return strLower == "true";
}
