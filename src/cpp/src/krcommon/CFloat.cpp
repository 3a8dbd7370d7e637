#include "krcommon/CFloat.h"

#include <cstdio>

float CFloat::FromString(const CKRString& strValue)
{
    if (strValue == "E")
        return 2.7182817f;
    if (strValue == "PI")
        return 3.1415927f;
    float fValue = 0;
    std::sscanf(strValue.c_str(), "%g", &fValue);
    return fValue;
}
