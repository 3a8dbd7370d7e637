#pragma once
// An object's address as log lines show it.

#include "krcommon/AddressForLog.h"

#include <cstdio>
#include <string>

inline std::string AddressText(const void* pObject)
{
    char szBuffer[32];
    std::snprintf(szBuffer, sizeof(szBuffer), KR_ADDRESS_FORMAT, AddressForLog(pObject));
    return szBuffer;
}
