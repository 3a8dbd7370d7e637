#include "quillmoor/json/CJSONReader.h"

#include "krcommon/CKRString.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <unordered_set>

namespace {

// Objects with more members than this check repeated names through a set, so a large
// object does not cost a quadratic scan.
constexpr std::size_t LINEAR_NAME_CHECK_LIMIT = 16;

constexpr const char NOT_AN_OBJECT[] = "The top level is not a JSON object";

// nlohmann's texts start with "[json.exception.parse_error.101] "; the rest is the reason.
// Its "; last read: '...'" part quotes the input, which may hold a proxy password or bytes that
// are not UTF-8, so the reason leaves out exactly that quote of the token the parser last read
// (the token may itself hold "'; expected ", so its end is not searched for).
std::string ReasonOf(const std::string& strWhat, const std::string& strLastToken)
{
    std::string strReason = strWhat;
    if (!strReason.empty() && strReason[0] == '[')
    {
        const std::size_t nEnd = strReason.find("] ");
        if (nEnd != std::string::npos)
            strReason.erase(0, nEnd + 2);
    }
    const std::string strQuote = "; last read: '" + strLastToken + "'";
    const std::size_t nQuote = strReason.find(strQuote);
    if (nQuote != std::string::npos)
        strReason.erase(nQuote, strQuote.size());
    return strReason;
}

// nlohmann checks the UTF-8 encoding; the system's text type also refuses U+FFFE and U+FFFF,
// whose encodings are the only ones starting with EF BF BE or EF BF BF.
bool IsValidText(const std::string& str)
{
    return std::memchr(str.data(), 0xEF, str.size()) == nullptr ||
           KRValidUTF8PrefixLength(str.data(), str.size()) == str.size();
}

// Builds the tree from the parser's events; any refusal is kept as the reason and stops
// the parse.
class CTreeBuilder
{
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    explicit CTreeBuilder(CJSONObject& rRoot) : m_rRoot(rRoot) {}

    const std::string& GetReason() const { return m_strReason; }

    bool null() { return AddValue(CJSONValue()); }
    bool boolean(bool bValue) { return AddValue(CJSONValue(bValue)); }
    bool number_integer(number_integer_t nValue) { return AddValue(CJSONValue(static_cast<double>(nValue))); }
    bool number_unsigned(number_unsigned_t uValue) { return AddValue(CJSONValue(static_cast<double>(uValue))); }
    bool number_float(number_float_t dValue, const string_t&) { return AddValue(CJSONValue(dValue)); }

    bool string(string_t& strValue)
    {
        if (!IsValidText(strValue))
            return Refuse("Invalid UTF-8 in a string");
        return AddValue(CJSONValue(std::move(strValue)));
    }

    bool binary(binary_t&) { return Refuse("Binary values are not JSON"); }

    bool start_object(std::size_t)
    {
        if (m_vecFrames.empty())
        {
            // The parser itself refuses anything after the top-level value.
            m_vecFrames.push_back(Frame {&m_rRoot, nullptr, nullptr});
            return true;
        }
        return Open(CJSONValue(CJSONObject()));
    }

    bool key(string_t& strName)
    {
        if (!IsValidText(strName))
            return Refuse("Invalid UTF-8 in a member name");
        Frame& frame = m_vecFrames.back();
        if (IsRepeated(frame, strName))
            return Refuse("Duplicate object member token: " + strName);
        if (frame.spNames)
            frame.spNames->insert(strName);
        m_pPendingMember = &frame.pObject->Append(std::move(strName), CJSONValue());
        return true;
    }

    bool end_object()
    {
        m_vecFrames.pop_back();
        return true;
    }

    bool start_array(std::size_t)
    {
        if (m_vecFrames.empty())
            return Refuse(NOT_AN_OBJECT);
        return Open(CJSONValue(CJSONArray()));
    }

    bool end_array()
    {
        m_vecFrames.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string& strLastToken, const nlohmann::detail::exception& ex)
    {
        return Refuse(ReasonOf(ex.what(), strLastToken));
    }

private:
    struct Frame
    {
        CJSONObject* pObject;
        CJSONArray* pArray;
        std::unique_ptr<std::unordered_set<std::string>> spNames;
    };

    bool Refuse(std::string strReason)
    {
        // The first refusal is the one that stopped the parse.
        if (m_strReason.empty())
            m_strReason = std::move(strReason);
        return false;
    }

    bool AddValue(CJSONValue value)
    {
        if (m_vecFrames.empty())
            return Refuse(NOT_AN_OBJECT);
        Place(std::move(value));
        return true;
    }

    bool Open(CJSONValue container)
    {
        if (m_vecFrames.size() >= JSON_MAX_NESTING_DEPTH)
            return Refuse(CKRString::FormatString("Nesting deeper than %zu levels", JSON_MAX_NESTING_DEPTH).ToStdString());
        CJSONValue* pValue = Place(std::move(container));
        if (pValue->GetKind() == JSONKind::Object)
            m_vecFrames.push_back(Frame {&pValue->AsObject(), nullptr, nullptr});
        else
            m_vecFrames.push_back(Frame {nullptr, &pValue->AsArray(), nullptr});
        return true;
    }

    // Puts the value into the innermost open container. Containers further out do not
    // grow while an inner one is open, so the frames' pointers stay valid.
    CJSONValue* Place(CJSONValue value)
    {
        Frame& frame = m_vecFrames.back();
        if (frame.pArray != nullptr)
            return &frame.pArray->Append(std::move(value));
        *m_pPendingMember = std::move(value);
        return m_pPendingMember;
    }

    static bool IsRepeated(Frame& frame, const std::string& strName)
    {
        if (frame.spNames)
            return frame.spNames->count(strName) != 0;
        if (frame.pObject->Size() < LINEAR_NAME_CHECK_LIMIT)
            return frame.pObject->Has(strName);
        frame.spNames = std::make_unique<std::unordered_set<std::string>>();
        for (const CJSONMember& member : *frame.pObject)
            frame.spNames->insert(member.strName);
        return frame.spNames->count(strName) != 0;
    }

    CJSONObject& m_rRoot;
    std::vector<Frame> m_vecFrames;
    CJSONValue* m_pPendingMember = nullptr;
    std::string m_strReason;
};

} // namespace

void CJSONReader::Read(std::string_view strText, CJSONObject& rObject)
{
    if (strText.size() > JSON_MAX_REQUEST_BYTES)
    {
        throw CJSONException(CKRString::FormatString("JSON text of %zu bytes is longer than the limit of %zu bytes",
                                                     strText.size(), JSON_MAX_REQUEST_BYTES)
                                 .ToStdString());
    }
    CJSONObject objParsed;
    CTreeBuilder builder(objParsed);
    const bool bParsed = nlohmann::json::sax_parse(strText.begin(), strText.end(), &builder);
    if (!bParsed)
        throw CJSONException(builder.GetReason().empty() ? std::string("Invalid JSON") : builder.GetReason());
    rObject = std::move(objParsed);
}
