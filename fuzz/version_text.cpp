// Version texts: any bytes parse, and ordering stays consistent. The input holds up to three
// versions separated by newlines; each equals its copy and orders neither way against it,
// the operators agree with each other, and less-than is transitive.

#include "quillmoor/model/CQMVersion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

void CheckPair(const CQMVersion& a, const CQMVersion& b)
{
    const bool bLess = a < b;
    const bool bGreater = a > b;
    Check(!(bLess && bGreater));
    Check(bGreater == (b < a));
    Check((a <= b) == !bGreater && (a >= b) == !bLess);
    Check((a == b) == (b == a) && (a != b) == !(a == b));
    if (a == b)
        Check(!bLess && !bGreater);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const CKRString strInput(reinterpret_cast<const char*>(pData), nSize);
    std::vector<CQMVersion> vecVersions;
    for (const CKRString& strPiece : SplitString(strInput, "\n"))
    {
        if (vecVersions.size() == 3)
            break;
        const CQMVersion& version = vecVersions.emplace_back(strPiece);
        // The text is kept as given; every "." starts one more component.
        Check(version.ToString() == strPiece);
        const auto nDots = std::count(strPiece.begin(), strPiece.end(), '.');
        Check(version.GetComponentCount() == (strPiece.empty() ? 0 : static_cast<int>(nDots) + 1));
    }

    for (const CQMVersion& version : vecVersions)
    {
        const CQMVersion copy(version);
        Check(copy == version && !(copy < version) && !(version < copy));
        CQMVersion assigned;
        assigned = version;
        Check(assigned == version);
        CheckPair(version, copy);
    }
    for (const CQMVersion& a : vecVersions)
    {
        for (const CQMVersion& b : vecVersions)
        {
            CheckPair(a, b);
            for (const CQMVersion& c : vecVersions)
            {
                if (a < b && b < c)
                    Check(a < c);
                // Neither-way is an equivalence too, so the order sorts consistently.
                if (!(a < b) && !(b < a) && !(b < c) && !(c < b))
                    Check(!(a < c) && !(c < a));
            }
        }
    }
    return 0;
}
