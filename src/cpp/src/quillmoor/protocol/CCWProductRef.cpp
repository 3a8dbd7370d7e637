/*
 * Builds a product reference by laying its parts end to end in one string and recording each
 * part's length. Parts are cut back out with Part, which clamps start and count to the string's
 * size. The creators set only the lengths their kind needs and leave the rest at -1. The getters
 * check those lengths before cutting. ToString chooses its layout from which lengths are set.
 * Equality and hash_value both cover the kind, the text and all three lengths, so equal references
 * hash alike for the unordered maps keyed by them.
 */
#include "quillmoor/protocol/CCWProductRef.h"

#include "quillmoor/QuillmoorLog.h"

#include <algorithm>

namespace {

// Lengths are stored as int32, the width of the reference's length fields.
std::int32_t LengthOf(const CKRString& str)
{
    return static_cast<std::int32_t>(str.size());
}

// Boost's hash_combine step on 32 bits.
void HashCombine(std::uint32_t& ruSeed, std::uint32_t uValue)
{
    // The seed's own shifts feed into each step, so the order of combining matters: combining a
    // then b differs from combining b then a.
    ruSeed ^= uValue + 0x9e3779b9u + (ruSeed << 6) + (ruSeed >> 2);
}

} // namespace

CCWProductRef::CCWProductRef(const CKRString& strPointerName)
    : m_eType(REF_TYPE_POINTER), m_strRefString(strPointerName)
{
}

CCWProductRef::CCWProductRef(CWProductRefType eType, const CKRString& strRefString, std::int32_t nProductNameLength,
                             std::int32_t nVersionLength, std::int32_t nPlayableNameLength)
    : m_eType(eType),
      m_strRefString(strRefString),
      m_nProductNameLength(nProductNameLength),
      m_nVersionLength(nVersionLength),
      m_nPlayableNameLength(nPlayableNameLength)
{
}

CCWProductRef CCWProductRef::CreateProduct(const CKRString& strProductName)
{
    // Only the product length is set. For example, "game" gives text "game" with lengths 4, -1,
    // -1.
    return CCWProductRef(REF_TYPE_PRODUCT, strProductName, LengthOf(strProductName), -1, -1);
}

CCWProductRef CCWProductRef::CreateRelease(const CKRString& strProductName, const CQMVersion& objReleaseVersion)
{
    const CKRString& strVersion = objReleaseVersion.ToString();
    // For example, "game" and version text "1.2" give "game1.2" with lengths 4, 3, -1. The stored
    // length is that of the version's text, so GetReleaseVersion rebuilds the version from the
    // same text.
    return CCWProductRef(REF_TYPE_RELEASE, strProductName + strVersion, LengthOf(strProductName),
                         LengthOf(strVersion), -1);
}

CCWProductRef CCWProductRef::CreatePlayableHash(const CKRString& strProductName, const CKRString& strPlayableHash)
{
    // The version length stays -1. The hash is everything after the product name, so its length
    // needs no field.
    return CCWProductRef(REF_TYPE_PLAYABLE_HASH, strProductName + strPlayableHash, LengthOf(strProductName), -1, -1);
}

CCWProductRef CCWProductRef::CreatePlayableName(const CKRString& strProductName, const CQMVersion& objReleaseVersion,
                                                const CKRString& strPlayableName)
{
    const CKRString& strVersion = objReleaseVersion.ToString();
    return CCWProductRef(REF_TYPE_PLAYABLE_NAME, strProductName + strVersion + strPlayableName,
                         LengthOf(strProductName), LengthOf(strVersion), LengthOf(strPlayableName));
}

CCWProductRef CCWProductRef::CreatePlayableNameAndVersion(const CKRString& strProductName,
                                                          const CQMVersion& objReleaseVersion,
                                                          const CKRString& strPlayableName,
                                                          const CQMVersion& objPlayableVersion)
{
    const CKRString& strVersion = objReleaseVersion.ToString();
    // The playable version's length is not stored. It is whatever text follows the first three
    // parts.
    return CCWProductRef(REF_TYPE_PLAYABLE_NAME_AND_VERSION,
                         strProductName + strVersion + strPlayableName + objPlayableVersion.ToString(),
                         LengthOf(strProductName), LengthOf(strVersion), LengthOf(strPlayableName));
}

CKRString CCWProductRef::Part(std::int64_t nStart, std::int64_t nCount) const
{
    const std::size_t nSize = m_strRefString.size();
    // Example: for text "game1.2" (size 7), Part(4, -1) gives "1.2" and Part(9, 2) gives an empty
    // string. A negative start becomes a huge size_t and clamps to the end, also giving an empty
    // string.
    const std::size_t nFrom = std::min(static_cast<std::size_t>(nStart), nSize);
    const std::size_t nTake = nCount < 0 ? nSize - nFrom : std::min(static_cast<std::size_t>(nCount), nSize - nFrom);
    return CKRString(m_strRefString.View().substr(nFrom, nTake));
}

bool CCWProductRef::GetPointerName(CKRString& rStrPointerName) const
{
    // A pointer's whole text is its name. The lengths are not consulted.
    if (KR_IS_FALSE(m_eType == REF_TYPE_POINTER))
        return false;
    rStrPointerName = m_strRefString;
    return true;
}

bool CCWProductRef::GetProductName(CKRString& rStrProductName) const
{
    // This is checked by length, not kind. Every kind built by a creator (all but POINTER and
    // default) answers with its product name.
    if (KR_IS_FALSE(m_nProductNameLength >= 0))
        return false;
    rStrProductName = Part(0, m_nProductNameLength);
    return true;
}

bool CCWProductRef::GetReleaseVersion(CQMVersion& rObjReleaseVersion) const
{
    // This is also checked by lengths alone. Both playable-name kinds answer with their release
    // version, as RELEASE does.
    if (KR_IS_FALSE(m_nProductNameLength >= 0) || KR_IS_FALSE(m_nVersionLength >= 0))
        return false;
    rObjReleaseVersion = CQMVersion(Part(m_nProductNameLength, m_nVersionLength));
    return true;
}

bool CCWProductRef::GetPlayableHash(CKRString& rStrPlayableHash) const
{
    // The kind must be checked here: in other kinds, the text after the product name holds
    // versions and names, not a hash.
    if (KR_IS_FALSE(m_eType == REF_TYPE_PLAYABLE_HASH) || KR_IS_FALSE(m_nProductNameLength >= 0))
        return false;
    rStrPlayableHash = Part(m_nProductNameLength, -1);
    return true;
}

bool CCWProductRef::GetPlayableName(CKRString& rStrPlayableName) const
{
    if (KR_IS_FALSE(m_eType == REF_TYPE_PLAYABLE_NAME || m_eType == REF_TYPE_PLAYABLE_NAME_AND_VERSION) ||
        KR_IS_FALSE(m_nProductNameLength >= 0) || KR_IS_FALSE(m_nVersionLength >= 0) ||
        KR_IS_FALSE(m_nPlayableNameLength >= 0))
        return false;
    // The sum is taken in int64, so two large int32 lengths cannot overflow before Part clamps
    // them.
    rStrPlayableName = Part(std::int64_t {m_nProductNameLength} + m_nVersionLength, m_nPlayableNameLength);
    return true;
}

bool CCWProductRef::GetPlayableVersion(CQMVersion& rObjPlayableVersion) const
{
    if (KR_IS_FALSE(m_eType == REF_TYPE_PLAYABLE_NAME_AND_VERSION) || KR_IS_FALSE(m_nProductNameLength >= 0) ||
        KR_IS_FALSE(m_nVersionLength >= 0) || KR_IS_FALSE(m_nPlayableNameLength >= 0))
        return false;
    // The playable version is the remainder after product, release version and playable name.
    rObjPlayableVersion =
        CQMVersion(Part(std::int64_t {m_nProductNameLength} + m_nVersionLength + m_nPlayableNameLength, -1));
    return true;
}

CKRString CCWProductRef::ToString() const
{
    const CKRString strType = ConvertRefTypeToString(m_eType);
    // Which parts are printed depends on the lengths that are set, not on the kind.
    if (m_nProductNameLength < 0)
        return CKRString::FormatString("%s: '%s'", strType.c_str(), m_strRefString.c_str());
    const CKRString strProduct = Part(0, m_nProductNameLength);
    // With only the product length set, the rest of the text is printed whole. For example,
    // PLAYABLE_HASH "gameabc" (4, -1, -1) gives "PLAYABLE_HASH: 'game' 'abc'".
    if (m_nVersionLength < 0)
        return CKRString::FormatString("%s: '%s' '%s'", strType.c_str(), strProduct.c_str(),
                                       Part(m_nProductNameLength, -1).c_str());
    const std::int64_t nVersionEnd = std::int64_t {m_nProductNameLength} + m_nVersionLength;
    const CKRString strVersion = Part(m_nProductNameLength, m_nVersionLength);
    // RELEASE comes through here with the remainder empty. "game1.2" (4, 3, -1) prints "RELEASE:
    // 'game' '1.2' ''".
    if (m_nPlayableNameLength < 0)
        return CKRString::FormatString("%s: '%s' '%s' '%s'", strType.c_str(), strProduct.c_str(),
                                       strVersion.c_str(), Part(nVersionEnd, -1).c_str());
    return CKRString::FormatString("%s: '%s' '%s' '%s' '%s'", strType.c_str(), strProduct.c_str(),
                                   strVersion.c_str(), Part(nVersionEnd, m_nPlayableNameLength).c_str(),
                                   Part(nVersionEnd + m_nPlayableNameLength, -1).c_str());
}

bool CCWProductRef::operator==(const CCWProductRef& rOther) const
{
    // Two references with the same kind and text but different lengths compare unequal, just as
    // they hash apart.
    return m_eType == rOther.m_eType && m_strRefString == rOther.m_strRefString &&
           m_nProductNameLength == rOther.m_nProductNameLength && m_nVersionLength == rOther.m_nVersionLength &&
           m_nPlayableNameLength == rOther.m_nPlayableNameLength;
}

std::size_t hash_value(const CCWProductRef& rRef)
{
    // The text's hash is Boost's range hash: the same step over each byte, taken as a
    // signed char as Boost's hash of char does.
    std::uint32_t uTextHash = 0;
    // Bytes of 0x80 and above go in as negative values, sign-extended. For example, byte 0xE9 is
    // combined as 0xFFFFFFE9.
    for (const char c : rRef.GetRefString())
        HashCombine(uTextHash, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))));

    std::uint32_t uSeed = 0;
    // The order is kind, text hash, then the three lengths. An unset length of -1 enters as
    // 0xFFFFFFFF.
    HashCombine(uSeed, static_cast<std::uint32_t>(rRef.GetType()));
    HashCombine(uSeed, uTextHash);
    HashCombine(uSeed, static_cast<std::uint32_t>(rRef.GetProductNameLength()));
    HashCombine(uSeed, static_cast<std::uint32_t>(rRef.GetVersionLength()));
    HashCombine(uSeed, static_cast<std::uint32_t>(rRef.GetPlayableNameLength()));
    // The 32-bit seed is widened to size_t, so on a 64-bit size_t the upper half is always zero.
    return uSeed;
}
