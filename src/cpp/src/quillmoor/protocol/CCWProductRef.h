#pragma once
// Names content as the content warehouse knows it: a pointer name, a product, a release, or
// one playable of a release by hash or by name (with or without its own version). The parts
// are held back to back in one text with the lengths of all but the last, so (ab, c) and
// (a, bc) are different references. It is the key of the librarian's change-plan maps and
// travels as members of the request object that carries it.

#include "krcommon/CKRString.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/json/CJSONValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr const char SZ_PRODUCT_REF_TYPE[] = "product_ref_type";
inline constexpr const char SZ_POINTER[] = "pointer";
inline constexpr const char SZ_PRODUCT_NAME[] = "product_name";
inline constexpr const char SZ_RELEASE_VERSION[] = "release_version";
inline constexpr const char SZ_PLAYABLE_HASH[] = "playable_hash";
inline constexpr const char SZ_PLAYABLE_NAME[] = "playable_name";
inline constexpr const char SZ_PLAYABLE_VERSION[] = "playable_version";

// A kind read from JSON as a number may hold any int, so the type is open.
enum CWProductRefType : int
{
    REF_TYPE_POINTER = 0,
    REF_TYPE_PRODUCT = 1,
    REF_TYPE_RELEASE = 2,
    REF_TYPE_PLAYABLE_HASH = 3,
    REF_TYPE_PLAYABLE_NAME = 4,
    REF_TYPE_PLAYABLE_NAME_AND_VERSION = 5,
    REF_TYPE_COUNT = 6, // also the kind of a default reference, which names nothing
};

class CCWProductRef
{
public:
    CCWProductRef() = default;
    // A POINTER reference.
    explicit CCWProductRef(const CKRString& strPointerName);
    // Exactly these values, unchecked.
    CCWProductRef(CWProductRefType eType, const CKRString& strRefString, std::int32_t nProductNameLength,
                  std::int32_t nVersionLength, std::int32_t nPlayableNameLength);

    // The creators check nothing: empty parts give zero lengths.
    static CCWProductRef CreateProduct(const CKRString& strProductName);
    static CCWProductRef CreateRelease(const CKRString& strProductName, const CQMVersion& objReleaseVersion);
    static CCWProductRef CreatePlayableHash(const CKRString& strProductName, const CKRString& strPlayableHash);
    static CCWProductRef CreatePlayableName(const CKRString& strProductName, const CQMVersion& objReleaseVersion,
                                            const CKRString& strPlayableName);
    static CCWProductRef CreatePlayableNameAndVersion(const CKRString& strProductName,
                                                      const CQMVersion& objReleaseVersion,
                                                      const CKRString& strPlayableName,
                                                      const CQMVersion& objPlayableVersion);

    CWProductRefType GetType() const { return m_eType; }
    const CKRString& GetRefString() const { return m_strRefString; }
    std::int32_t GetProductNameLength() const { return m_nProductNameLength; }
    std::int32_t GetVersionLength() const { return m_nVersionLength; }
    std::int32_t GetPlayableNameLength() const { return m_nPlayableNameLength; }

    // The parts. Each fails (logging the first unmet condition) when the reference does not
    // have the part; the out value is then untouched.
    bool GetPointerName(CKRString& rStrPointerName) const;
    bool GetProductName(CKRString& rStrProductName) const;
    bool GetReleaseVersion(CQMVersion& rObjReleaseVersion) const;
    bool GetPlayableHash(CKRString& rStrPlayableHash) const;
    bool GetPlayableName(CKRString& rStrPlayableName) const;
    bool GetPlayableVersion(CQMVersion& rObjPlayableVersion) const;

    // The kind's text and the parts in single quotes, for log lines and error texts.
    CKRString ToString() const;

    // "product_ref_type" and the kind's members, in the kind's order.
    bool ToJSON(CJSONObject& rJSONObject) const;
    // The kind is taken before the parts are read; the text and lengths change only when
    // every member was read.
    bool FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError);

    static CKRString ConvertRefTypeToString(CWProductRefType eRefType);
    // The kind of a name, or of a whole-integer text; REF_TYPE_COUNT for anything else.
    static CWProductRefType ConvertStringToRefType(const CKRString& rStrRefType);

    bool operator==(const CCWProductRef& rOther) const;
    bool operator!=(const CCWProductRef& rOther) const { return !(*this == rOther); }

private:
    // The bytes of the text from nStart, nCount of them (-1: to the end), within the text
    // whatever the lengths claim.
    CKRString Part(std::int64_t nStart, std::int64_t nCount) const;

    CWProductRefType m_eType = REF_TYPE_COUNT;
    CKRString m_strRefString;
    std::int32_t m_nProductNameLength = -1;
    std::int32_t m_nVersionLength = -1;
    std::int32_t m_nPlayableNameLength = -1;
};

// Boost's hash combination, on 32 bits, over the kind, the text's hash and the three lengths.
std::size_t hash_value(const CCWProductRef& rRef);

template <>
struct std::hash<CCWProductRef>
{
    std::size_t operator()(const CCWProductRef& rRef) const noexcept { return hash_value(rRef); }
};
