// Integer, 64-bit and float texts on arbitrary bytes: no crash, and the parse table agrees
// with the conversion: a text that converts is an integer over its whole length, and the
// converted value prints back to a text that converts to the same value.

#include "krcommon/CBool.h"
#include "krcommon/CFloat.h"
#include "krcommon/CInt.h"
#include "krcommon/CInt64.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

template <typename Converter, typename Value>
void CheckInteger(const CKRString& strText)
{
    Value nValue = 1;
    const int nBegins = Converter::BeginsString(strText);
    Check(nBegins >= 0 && static_cast<std::size_t>(nBegins) <= strText.size());
    if (!Converter::FromString(strText, nValue))
    {
        Check(nValue == 0);
        return;
    }
    Check(static_cast<std::size_t>(nBegins) == strText.size());
    CKRString strBack;
    Check(Converter::ToString(nValue, strBack));
    Value nBack = 0;
    Check(Converter::FromString(strBack, nBack) && nBack == nValue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const CKRString strText(reinterpret_cast<const char*>(pData), nSize);
    CheckInteger<CInt, int>(strText);
    CheckInteger<CInt64, std::int64_t>(strText);

    const int nFloat = CFloat::BeginsString(strText);
    Check(nFloat >= 0 && static_cast<std::size_t>(nFloat) <= strText.size());
    const float fValue = CFloat::FromString(strText);
    (void)CFloat::ToString(fValue);

    const bool bValue = CBool::FromString(strText);
    Check(!bValue || CBool::BeginsString(strText) == 4);
    return 0;
}
