/*
 * Holds the one shared empty text, built on first use.
 */
#include "krcommon/TextConstants.h"

const CKRString& KREmptyString()
{
    static const CKRString s_strEmpty;
    return s_strEmpty;
}
