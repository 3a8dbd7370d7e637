// UTF-8 and UTF-16 conversion of CKRString: whatever the bytes, the kept text is a prefix of
// them, and valid text survives the trip to UTF-16 and back unchanged.

#include "krcommon/CKRString.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

void CheckRoundTrip(const CKRString& str)
{
    const std::u16string strWide = str.GetWide();
    Check(CKRString::FromWide(strWide) == str);
    Check(CKRString::FromUCS2(strWide.data(), strWide.size()) == str);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const char* pBytes = reinterpret_cast<const char*>(pData);
    const CKRString str = CKRString::FromUTF8(pBytes, nSize);
    // The kept text is the valid prefix, up to the first NUL.
    const std::size_t nValid = KRValidUTF8PrefixLength(pBytes, nSize);
    Check(str.size() == static_cast<std::size_t>(std::find(pBytes, pBytes + nValid, '\0') - pBytes));
    Check(std::memcmp(str.data(), pBytes, str.size()) == 0);
    CheckRoundTrip(str);

    // The same bytes read as UTF-16 units, lone surrogates and all.
    std::u16string strUnits(nSize / 2, u'\0');
    if (!strUnits.empty())
        std::memcpy(strUnits.data(), pData, strUnits.size() * 2);
    const CKRString strFromWide = CKRString::FromWide(strUnits);
    CheckRoundTrip(strFromWide);
    return 0;
}
