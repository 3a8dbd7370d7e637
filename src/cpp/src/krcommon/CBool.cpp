/*
 * Converts booleans to and from text, lower-casing only ASCII letters so "TRUE" reads as true
 * under any locale.
 */
#include "krcommon/CBool.h"

#include "krcommon/AsciiLowerCase.h"
#include "krcommon/TextConstants.h"

CKRString CBool::ToString(bool bValue)
{
    return CKRString(bValue ? KR_TEXT_TRUE : KR_TEXT_FALSE);
}

bool CBool::FromString(const CKRString& strValue)
{
    return AsciiLowerCased(strValue).View() == KR_TEXT_TRUE;
}

int CBool::BeginsString(const CKRString& strValue)
{
    const CKRString strLower = AsciiLowerCased(strValue);
    // Only a prefix is checked, so text with more after the word still counts.
    if (strLower.View().starts_with(KR_TEXT_TRUE))
        return static_cast<int>(KR_TEXT_TRUE.length());
    if (strLower.View().starts_with(KR_TEXT_FALSE))
        return static_cast<int>(KR_TEXT_FALSE.length());
    return 0;
}
