/*
 * Supplies the defaults that element parsers share: text is ignored, children are refused, and the
 * file name and directory come from the owning parser. It also provides a check that exactly one
 * of several alternative attributes is present.
 */
#include "krcommon/CXMLElementParser.h"

#include "krcommon/CLogger.h"
#include "krcommon/CTobbleParser.h"
#include "krcommon/LogChannels.h"

CXMLElementParser::CXMLElementParser(const CKRString& rStrName, const std::shared_ptr<CXMLElementParser>& spParent)
    : m_strName(rStrName), m_spParent(spParent)
{
}

CXMLElementParser::~CXMLElementParser() = default;

// Text is accepted and dropped unless a derived parser overrides this.
bool CXMLElementParser::HandleCharData(const CKRString&)
{
    return true;
}

// Refuses every child by default; the null result tells the caller the child is not allowed.
std::shared_ptr<CXMLElementParser> CXMLElementParser::HandleChildElement(const CKRString&)
{
    KR_LOG(TOBBLEXML, LVL_ERROR, "<%s> does not support child elements.", m_strName.c_str());
    return nullptr;
}

CKRString CXMLElementParser::GetCurFileName() const
{
    return m_pOwningParser ? m_pOwningParser->GetFileName() : CKRString();
}

CKRString CXMLElementParser::GetCurFileDirectory() const
{
    return m_pOwningParser ? m_pOwningParser->GetFileDirectory() : CKRString();
}

namespace {

// Joins the candidates with ", " for error messages, e.g. {"id","name"} gives "id, name".
CKRString JoinCandidates(const std::vector<CKRString>& vecCandidates)
{
    CKRString strJoined;
    for (const CKRString& strCandidate : vecCandidates)
    {
        if (!strJoined.empty())
            strJoined += ", ";
        strJoined += strCandidate;
    }
    return strJoined;
}

} // namespace

int CXMLElementParser::GetSingleAttribute(const XMLAttributeMap& mapAttributes,
                                          const std::vector<CKRString>& vecCandidates, CKRString& rStrValue) const
{
    rStrValue.clear();
    int nFound = -1;
    int nBlank = -1;
    // The found value is held apart so that rStrValue stays empty whenever -1 is returned.
    CKRString strFoundValue;
    for (int nIndex = 0; nIndex < static_cast<int>(vecCandidates.size()); ++nIndex)
    {
        const CKRString& strCandidate = vecCandidates[nIndex];
        if (strCandidate.empty())
        {
            // A second blank is an error in the candidate list itself and fails even if an
            // attribute is present.
            if (nBlank >= 0)
            {
                KR_LOG(TOBBLEXML, LVL_ERROR, "Handed in list with more than one blank attribute for element <%s>",
                       m_strName.c_str());
                return -1;
            }
            nBlank = nIndex;
            continue;
        }
        const auto it = mapAttributes.find(strCandidate);
        if (it == mapAttributes.end())
            continue;
        // Example: candidates {"id","name",""} with both id and name present fail here, at name.
        if (nFound >= 0)
        {
            KR_LOG(TOBBLEXML, LVL_ERROR, "<%s> requires only one of the following attributes: %s", m_strName.c_str(),
                   JoinCandidates(vecCandidates).c_str());
            return -1;
        }
        nFound = nIndex;
        strFoundValue = it->second;
    }
    if (nFound >= 0)
    {
        rStrValue = strFoundValue;
        return nFound;
    }
    // No candidate is present: with a blank candidate, e.g. {"id",""}, the result is 1 and the
    // value is empty.
    if (nBlank >= 0)
        return nBlank;
    KR_LOG(TOBBLEXML, LVL_ERROR, "<%s> requires one of the following attributes: %s", m_strName.c_str(),
           JoinCandidates(vecCandidates).c_str());
    return -1;
}
