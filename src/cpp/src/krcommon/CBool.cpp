#include "krcommon/CBool.h"

#include "krcommon/TextConstants.h"

#include <cctype>

namespace {

CKRString LowerCased(const CKRString& strValue)
{
    CKRString strLower(strValue);
    for (char& ch : strLower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strLower;
}

} // namespace

CKRString CBool::ToString(bool bValue)
{
    return CKRString(bValue ? KR_TEXT_TRUE : KR_TEXT_FALSE);
}

bool CBool::FromString(const CKRString& strValue)
{
    return LowerCased(strValue).View() == KR_TEXT_TRUE;
}

int CBool::BeginsString(const CKRString& strValue)
{
    const CKRString strLower = LowerCased(strValue);
    if (strLower.View().starts_with(KR_TEXT_TRUE))
        return static_cast<int>(KR_TEXT_TRUE.length());
    if (strLower.View().starts_with(KR_TEXT_FALSE))
        return static_cast<int>(KR_TEXT_FALSE.length());
    return 0;
}
