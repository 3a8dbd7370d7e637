/*
 * Maps reference kinds to and from their wire names, and moves a reference to and from JSON
 * members. The names are indexed by kind value, so the table must keep the enum's order. ToJSON
 * writes the kind, then cuts each part out with the getters and writes it. FromJSON reads the
 * kind, then only the members that kind needs. It rebuilds the whole reference through the same
 * creators, so the lengths come from the texts read, never from the JSON.
 */
#include "quillmoor/protocol/CCWProductRef.h"

#include "krcommon/CInt.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

namespace {

// Wire texts of the kinds, by value.
constexpr const char* REF_TYPE_NAMES[] = {
    "POINTER", "PRODUCT", "RELEASE", "PLAYABLE_HASH", "PLAYABLE_NAME", "PLAYABLE_NAME_AND_VERSION",
};

} // namespace

CKRString CCWProductRef::ConvertRefTypeToString(CWProductRefType eRefType)
{
    // Kinds outside the table, including REF_TYPE_COUNT (6) for a default reference, become the
    // text of their number. If that conversion fails, the result is an empty string.
    if (eRefType >= REF_TYPE_POINTER && eRefType < REF_TYPE_COUNT)
        return CKRString(REF_TYPE_NAMES[eRefType]);
    CKRString strValue;
    if (KR_CALL_FAILED(CInt::ToString(eRefType, strValue)))
        return CKRString();
    return strValue;
}

CWProductRefType CCWProductRef::ConvertStringToRefType(const CKRString& rStrRefType)
{
    // Names are tried first. A number is considered only when no name matches.
    for (int nType = REF_TYPE_POINTER; nType < REF_TYPE_COUNT; ++nType)
    {
        if (rStrRefType == REF_TYPE_NAMES[nType])
            return static_cast<CWProductRefType>(nType);
    }
    // A kind may also come as its number, whatever its value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    if (KR_IS_FALSE(CInt::BeginsString(rStrRefType) == rStrRefType.length()))
        return REF_TYPE_COUNT;
#pragma GCC diagnostic pop
    // Only a text that the integer reader takes whole gets this far, so a text such as "3x" has
    // already been refused with REF_TYPE_COUNT.
    int nRefType = 0;
    if (KR_CALL_FAILED(CInt::FromString(rStrRefType, nRefType)))
        return REF_TYPE_COUNT;
    // The number is not range-checked. "6" comes back as REF_TYPE_COUNT, just like a refused text,
    // while "42" comes back as kind 42.
    return static_cast<CWProductRefType>(nRefType);
}

bool CCWProductRef::ToJSON(CJSONObject& rJSONObject) const
{
    // The kind is written first. If a later step fails, false is returned with the kind already in
    // the object and none of its parts.
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PRODUCT_REF_TYPE, ConvertRefTypeToString(m_eType))))
        return false;

    // Every part is fetched before any member is written.
    CKRString strPointer;
    CKRString strProductName;
    CQMVersion objReleaseVersion;
    CKRString strPlayableHash;
    CKRString strPlayableName;
    CQMVersion objPlayableVersion;
    // A reference made by the creators always has the parts its kind asks for. One built with the
    // unchecked constructor can be refused by a getter here, and the function then returns false.
    switch (m_eType)
    {
    case REF_TYPE_POINTER:
        if (KR_CALL_FAILED(GetPointerName(strPointer)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_POINTER, strPointer)))
            return false;
        return true;
    case REF_TYPE_PRODUCT:
        if (KR_CALL_FAILED(GetProductName(strProductName)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName)))
            return false;
        return true;
    case REF_TYPE_RELEASE:
        // Versions go out as their ToString text. FromJSON reads that text back through
        // CQMVersion's string constructor.
        if (KR_CALL_FAILED(GetProductName(strProductName)) || KR_CALL_FAILED(GetReleaseVersion(objReleaseVersion)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName)) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_RELEASE_VERSION, objReleaseVersion.ToString())))
            return false;
        return true;
    case REF_TYPE_PLAYABLE_HASH:
        if (KR_CALL_FAILED(GetProductName(strProductName)) || KR_CALL_FAILED(GetPlayableHash(strPlayableHash)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName)) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PLAYABLE_HASH, strPlayableHash)))
            return false;
        return true;
    case REF_TYPE_PLAYABLE_NAME:
        if (KR_CALL_FAILED(GetProductName(strProductName)) || KR_CALL_FAILED(GetReleaseVersion(objReleaseVersion)) ||
            KR_CALL_FAILED(GetPlayableName(strPlayableName)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName)) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_RELEASE_VERSION, objReleaseVersion.ToString())) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PLAYABLE_NAME, strPlayableName)))
            return false;
        return true;
    case REF_TYPE_PLAYABLE_NAME_AND_VERSION:
        if (KR_CALL_FAILED(GetProductName(strProductName)) || KR_CALL_FAILED(GetReleaseVersion(objReleaseVersion)) ||
            KR_CALL_FAILED(GetPlayableName(strPlayableName)) ||
            KR_CALL_FAILED(GetPlayableVersion(objPlayableVersion)))
            return false;
        if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName)) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_RELEASE_VERSION, objReleaseVersion.ToString())) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PLAYABLE_NAME, strPlayableName)) ||
            KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_PLAYABLE_VERSION, objPlayableVersion.ToString())))
            return false;
        return true;
    // This case is reached by REF_TYPE_COUNT and by any out-of-range kind, such as 42, and still
    // returns true.
    default:
        // A default reference names nothing: only its kind is written.
        return true;
    }
}

bool CCWProductRef::FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError)
{
    CKRString strRefType;
    // A missing or unreadable kind member fails here, and the helper's text goes into pStrError.
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_REF_TYPE, strRefType, pStrError)))
        return false;
    // The new kind is stored before any part is read. If a later read fails, the object is left
    // with this kind alongside its old text and lengths.
    m_eType = ConvertStringToRefType(strRefType);
    // Unknown names, partly numeric texts and "6" all stop here. No text is put in pStrError at
    // this point.
    if (KR_IS_FALSE(m_eType != REF_TYPE_COUNT))
        return false;

    // Versions are read as plain strings and turned into CQMVersion by its constructor. A
    // malformed version text is not refused here.
    CKRString strPointer;
    CKRString strProductName;
    CKRString strReleaseVersion;
    CKRString strPlayableHash;
    CKRString strPlayableName;
    CKRString strPlayableVersion;
    switch (m_eType)
    {
    // The pointer is rebuilt through its constructor, so all three lengths come back as -1
    // whatever the JSON held.
    case REF_TYPE_POINTER:
        if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_POINTER, strPointer, pStrError)))
            return false;
        *this = CCWProductRef(strPointer);
        return true;
    case REF_TYPE_PRODUCT:
        if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName, pStrError)))
            return false;
        *this = CreateProduct(strProductName);
        return true;
    case REF_TYPE_RELEASE:
        if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_RELEASE_VERSION, strReleaseVersion, pStrError)))
            return false;
        *this = CreateRelease(strProductName, CQMVersion(strReleaseVersion));
        return true;
    case REF_TYPE_PLAYABLE_HASH:
        if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PLAYABLE_HASH, strPlayableHash, pStrError)))
            return false;
        *this = CreatePlayableHash(strProductName, strPlayableHash);
        return true;
    case REF_TYPE_PLAYABLE_NAME:
        if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_RELEASE_VERSION, strReleaseVersion, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PLAYABLE_NAME, strPlayableName, pStrError)))
            return false;
        *this = CreatePlayableName(strProductName, CQMVersion(strReleaseVersion), strPlayableName);
        return true;
    case REF_TYPE_PLAYABLE_NAME_AND_VERSION:
        if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_NAME, strProductName, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_RELEASE_VERSION, strReleaseVersion, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PLAYABLE_NAME, strPlayableName, pStrError)) ||
            KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PLAYABLE_VERSION, strPlayableVersion, pStrError)))
            return false;
        *this = CreatePlayableNameAndVersion(strProductName, CQMVersion(strReleaseVersion), strPlayableName,
                                             CQMVersion(strPlayableVersion));
        return true;
    // Only numeric kinds outside 0 to 6 reach this case, for example "42". The object keeps that
    // kind.
    default:
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown product ref type %d", static_cast<int>(m_eType));
        return false;
    }
}
