/*
 * Builds the list of places where one registry value may live, each a root plus the key names
 * below it down to the value name. The order matters: ReadValue walks the list from its end, and
 * WriteValue from its start.
 */
#include "krcommon/CKRRegistryValue.h"

namespace {

const char* const SOFTWARE_KEY = "Software";
const char* const MAKER_KEY = "Tarvo Keld Software";
const char* const DEFAULT_USER_KEY = ".DEFAULT";

} // namespace

CKRRegistryValue::CKRRegistryValue(const CKRString& strSubKey, const CKRString& strValueName)
{
    // Machine first, current user last; only the default user's path begins with ".DEFAULT".
    AddLocation(ROOT_LOCAL_MACHINE, {SOFTWARE_KEY, MAKER_KEY, strSubKey, strValueName});
    AddLocation(ROOT_USERS_DEFAULT, {DEFAULT_USER_KEY, SOFTWARE_KEY, MAKER_KEY, strSubKey, strValueName});
    AddLocation(ROOT_CURRENT_USER, {SOFTWARE_KEY, MAKER_KEY, strSubKey, strValueName});
}

CKRRegistryValue::CKRRegistryValue(const CKRString& strPart1, const CKRString& strPart2,
                                   const CKRString& strValueName, int nRootMask)
{
    // A mask with no bits set leaves the list empty, so reading and writing both fail.
    if (nRootMask & ROOT_LOCAL_MACHINE)
        AddLocation(ROOT_LOCAL_MACHINE, {SOFTWARE_KEY, MAKER_KEY, strPart1, strPart2, strValueName});
    if (nRootMask & ROOT_USERS_DEFAULT)
        AddLocation(ROOT_USERS_DEFAULT, {DEFAULT_USER_KEY, SOFTWARE_KEY, MAKER_KEY, strPart1, strPart2, strValueName});
    if (nRootMask & ROOT_CURRENT_USER)
        AddLocation(ROOT_CURRENT_USER, {SOFTWARE_KEY, MAKER_KEY, strPart1, strPart2, strValueName});
}

CKRRegistryValue::~CKRRegistryValue() = default;

void CKRRegistryValue::AddLocation(RootKey eRoot, std::vector<CKRString> vecParts)
{
    m_vecLocations.push_back(std::make_unique<Location>(Location {eRoot, std::move(vecParts)}));
}
