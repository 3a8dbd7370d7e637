/*
 * Parses dotted version text into an owned heap array of components, each holding its text and,
 * where it parses, its number. Copying makes a fresh array, so no two versions share components.
 * operator< walks the components both versions have, then falls back to the component count.
 * operator== needs every number and every text to match.
 */
#include "quillmoor/model/CQMVersion.h"

#include "krcommon/CInt.h"
#include "quillmoor/QuillmoorLog.h"

#include <algorithm>
#include <vector>

namespace {

const char* const kCurrentVersion = "2.8.0.0";

} // namespace

CQMVersion::CQMVersion(const CKRString& strVersion)
{
    // An empty text leaves both the text and the component list empty, with a count of 0.
    if (strVersion.empty())
        return;
    m_strVersion = strVersion;
    const std::vector<CKRString> vecPieces = SplitString(strVersion, ".");
    // The array is sized to the pieces, so the count always matches its length.
    m_aComponents = std::make_unique<Component[]>(vecPieces.size());
    m_nComponentCount = static_cast<int>(vecPieces.size());
    for (std::size_t i = 0; i < vecPieces.size(); ++i)
    {
        const CKRString& rStrAtom = vecPieces[i];
        m_aComponents[i].m_strText = rStrAtom;
        // Only a plain non-negative integer within the int range counts as a number.
        if (rStrAtom.empty() || static_cast<std::size_t>(CInt::BeginsString(rStrAtom)) != rStrAtom.length())
            continue;
        // -1 marks a piece that has no number. For example, "1.2b.3" gives 1, -1 (text "2b") and
        // 3.
        int nNumericValue = -1;
        if (KR_CALL_FAILED(CInt::FromString(rStrAtom, nNumericValue)))
            continue;
        if (nNumericValue >= 0)
            m_aComponents[i].m_nNumericValue = nNumericValue;
    }
}

CQMVersion::CQMVersion(const CQMVersion& other)
{
    Copy(other);
}

CQMVersion& CQMVersion::operator=(const CQMVersion& other)
{
    // Without the self-check, FreeComponents would erase the source before Copy reads it.
    if (this != &other)
    {
        FreeComponents();
        Copy(other);
    }
    return *this;
}

CQMVersion::~CQMVersion()
{
    // The components go first, then the text with the members.
    FreeComponents();
}

void CQMVersion::Copy(const CQMVersion& other)
{
    m_strVersion = other.m_strVersion;
    m_nComponentCount = other.m_nComponentCount;
    // A source with no components leaves m_aComponents null.
    if (other.m_nComponentCount == 0)
        return;
    m_aComponents = std::make_unique<Component[]>(static_cast<std::size_t>(other.m_nComponentCount));
    for (std::size_t i = 0; i < static_cast<std::size_t>(other.m_nComponentCount); ++i)
        m_aComponents[i] = other.m_aComponents[i];
}

void CQMVersion::FreeComponents()
{
    m_aComponents.reset();
    m_nComponentCount = 0;
}

CQMVersion CQMVersion::GetCurrentVersion()
{
    // Each call builds a new version from kCurrentVersion.
    return CQMVersion(kCurrentVersion);
}

bool CQMVersion::operator<(const CQMVersion& other) const
{
    // Only the components both versions have are compared one by one.
    const int nShared = std::min(m_nComponentCount, other.m_nComponentCount);
    for (std::size_t i = 0; i < static_cast<std::size_t>(nShared); ++i)
    {
        const Component& mine = m_aComponents[i];
        const Component& theirs = other.m_aComponents[i];
        const bool bMineNumeric = mine.m_nNumericValue != -1;
        const bool bTheirsNumeric = theirs.m_nNumericValue != -1;
        // When one side is a number and the other is text, the text side is smaller: "1.a" <
        // "1.2".
        if (bMineNumeric != bTheirsNumeric)
            return bTheirsNumeric;
        if (bMineNumeric)
        {
            if (mine.m_nNumericValue != theirs.m_nNumericValue)
                return mine.m_nNumericValue < theirs.m_nNumericValue;
            // Equal numbers move on without comparing their texts, so "1.0" and "1.00" are neither
            // less than the other.
            continue;
        }
        // Byte by byte as unsigned bytes, a prefix before the longer text.
        const int nCompare = mine.m_strText.View().compare(theirs.m_strText.View());
        if (nCompare != 0)
            return nCompare < 0;
    }
    // When all shared components tie, the version with fewer components is smaller: "1.2" <
    // "1.2.0".
    return m_nComponentCount < other.m_nComponentCount;
}

bool CQMVersion::operator==(const CQMVersion& other) const
{
    if (m_nComponentCount != other.m_nComponentCount)
        return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_nComponentCount); ++i)
    {
        // Texts are compared too, so "1.0" != "1.00" even though neither is less than the other.
        if (m_aComponents[i].m_nNumericValue != other.m_aComponents[i].m_nNumericValue ||
            m_aComponents[i].m_strText != other.m_aComponents[i].m_strText)
            return false;
    }
    return true;
}
