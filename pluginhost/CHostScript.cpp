/*
 * Turns one line of a host script into a CScriptStep. The first word picks a row of a fixed table
 * that gives the step's kind and its allowed word count, and the remaining words fill the step's
 * fields. Numbers are parsed strictly, and source options and embed parameters are checked one by
 * one. Call arguments come from the raw line rather than the split words, since a JSON string may
 * hold blanks; each is parsed as one JSON value and converted to a host value.
 */
#include "pluginhost/CHostScript.h"

#include "pluginhost/internal/HostValueJson.h"

#include <charconv>
#include <limits>
#include <map>
#include <vector>

namespace qph {

namespace {

bool IsBlankChar(char c)
{
    // A carriage return counts as blank, so a CRLF line end leaves no stray word.
    return c == ' ' || c == '\t' || c == '\r';
}

// The words of the text between blanks.
std::vector<std::string> SplitWords(const std::string& strText)
{
    std::vector<std::string> vecWords;
    std::size_t i = 0;
    // Example: " load  a.so\r" gives "load" and "a.so".
    while (i < strText.size())
    {
        while (i < strText.size() && IsBlankChar(strText[i]))
            ++i;
        const std::size_t nStart = i;
        while (i < strText.size() && !IsBlankChar(strText[i]))
            ++i;
        if (i > nStart)
            vecWords.push_back(strText.substr(nStart, i - nStart));
    }
    return vecWords;
}

// Splits the arguments of a call where a blank lies outside every JSON string, array and object;
// each piece is then parsed as one JSON value. False when a string, array or object is left open.
bool SplitJsonValues(const std::string& strText, std::vector<std::string>& rVecValues)
{
    std::string strValue;
    // Counts open arrays and objects outside strings; a closer at depth 0 is kept as text and
    // never takes the depth below 0.
    int nDepth = 0;
    bool bInString = false;
    bool bEscaped = false;
    for (const char c : strText)
    {
        if (bInString)
        {
            strValue += c;
            // The character after a backslash never ends the string, so "a\"b" stays one piece.
            if (bEscaped)
                bEscaped = false;
            else if (c == '\\')
                bEscaped = true;
            else if (c == '"')
                bInString = false;
            continue;
        }
        // Example: "a b" [1, 2] 3 splits into "a b", [1, 2] and 3, keeping the blanks inside the
        // string and the array.
        if (IsBlankChar(c) && nDepth == 0)
        {
            if (!strValue.empty())
                rVecValues.push_back(std::move(strValue));
            strValue.clear();
            continue;
        }
        if (c == '"')
            bInString = true;
        else if (c == '[' || c == '{')
            ++nDepth;
        else if ((c == ']' || c == '}') && nDepth > 0)
            --nDepth;
        strValue += c;
    }
    // Open pieces such as [1 or "a are refused here, before any JSON parse.
    if (bInString || nDepth != 0)
        return false;
    if (!strValue.empty())
        rVecValues.push_back(std::move(strValue));
    return true;
}

// The deepest nesting of arrays and objects an argument may have: the JSON kit's own limit (this
// host does not include the platform library). Values are converted and freed recursively.
constexpr int MAX_ARGUMENT_DEPTH = 256;

// The value of one argument; false when the text is not one JSON value or nests too deeply.
bool ParseArgument(const std::string& strValue, nlohmann::ordered_json& rJson, std::string& rStrError)
{
    bool bTooDeep = false;
    // The depth handed in is that of the container being opened, counted from 0.
    const auto fnCheckDepth = [&bTooDeep](int nDepth, nlohmann::ordered_json::parse_event_t eEvent,
                                          nlohmann::ordered_json&)
    {
        // With a limit of 256, depths 0 to 255 pass: 256 nested arrays parse, and 257 do not.
        if ((eEvent == nlohmann::ordered_json::parse_event_t::array_start ||
             eEvent == nlohmann::ordered_json::parse_event_t::object_start) &&
            nDepth >= MAX_ARGUMENT_DEPTH)
            bTooDeep = true;
        // What lies deeper is left out, so the refused value is never built.
        return !bTooDeep;
    };
    // The last argument turns off exceptions, so malformed text comes back as a discarded value
    // instead of throwing.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(strValue, fnCheckDepth, false);
    // Tested before is_discarded, so a value that is too deep reports its depth rather than a
    // parse error.
    if (bTooDeep)
    {
        rStrError = "An argument is nested deeper than " + std::to_string(MAX_ARGUMENT_DEPTH) + " levels";
        return false;
    }
    if (json.is_discarded())
    {
        rStrError = "An argument is not a JSON value: " + strValue;
        return false;
    }
    rJson = std::move(json);
    return true;
}

template <typename TNumber>
bool ParseNumber(const std::string& strText, TNumber nMin, TNumber& rnValue)
{
    TNumber nValue {};
    const char* pEnd = strText.data() + strText.size();
    // from_chars takes no leading blank or '+', and no '-' for unsigned types; an overflow sets an
    // error, so "4294967296" fails for uint32_t.
    const auto result = std::from_chars(strText.data(), pEnd, nValue);
    // The whole text must be the number: "12px" stops early and fails, and empty text fails too.
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd || nValue < nMin)
        return false;
    rnValue = nValue;
    return true;
}

bool Fail(std::string& rStrError, const std::string& strReason)
{
    rStrError = strReason;
    return false;
}

bool ParseSize(const std::string& strWidth, const std::string& strHeight, CScriptStep& rStep, std::string& rStrError)
{
    if (!ParseNumber<std::int32_t>(strWidth, 0, rStep.m_nWidth) ||
        !ParseNumber<std::int32_t>(strHeight, 0, rStep.m_nHeight))
        return Fail(rStrError, "A width and a height are whole numbers from 0 up");
    return true;
}

bool ParseSourceOptions(const std::vector<std::string>& vecWords, CScriptStep& rStep, std::string& rStrError)
{
    // Options start after the words source, URL and FILE; a repeated option overrides the earlier
    // one.
    for (std::size_t i = 3; i < vecWords.size(); ++i)
    {
        const std::string& strWord = vecWords[i];
        if (strWord == "fail")
        {
            rStep.m_source.m_bFailOpen = true;
        }
        else if (strWord.rfind("piece=", 0) == 0)
        {
            std::size_t nPiece = 0;
            if (!ParseNumber<std::size_t>(strWord.substr(6), 1, nPiece))
                return Fail(rStrError, "A piece is a whole number of bytes from 1 up: '" + strWord + "'");
            rStep.m_source.m_nPieceSize = nPiece;
        }
        else if (strWord == "length=unknown")
        {
            // Tested before the general length= prefix, whose number parse would refuse it; it
            // stores the same 0 as "length=0".
            rStep.m_source.m_nAnnouncedLength = 0;
        }
        else if (strWord.rfind("length=", 0) == 0)
        {
            std::uint64_t nLength = 0;
            if (!ParseNumber<std::uint64_t>(strWord.substr(7), 0, nLength))
                return Fail(rStrError, "A length is a whole number of bytes or 'unknown': '" + strWord + "'");
            rStep.m_source.m_nAnnouncedLength = nLength;
        }
        else
        {
            return Fail(rStrError, "Unknown source option '" + strWord + "'");
        }
    }
    return true;
}

bool ParseCallArguments(const std::string& strLine, CScriptStep& rStep, std::string& rStrError)
{
    // The arguments are what follows the third word.
    std::size_t nPos = 0;
    // Skipping three words by position keeps the arguments intact, where vecWords would have split
    // "a b" in two.
    for (int nWord = 0; nWord < 3; ++nWord)
    {
        while (nPos < strLine.size() && IsBlankChar(strLine[nPos]))
            ++nPos;
        while (nPos < strLine.size() && !IsBlankChar(strLine[nPos]))
            ++nPos;
    }
    std::vector<std::string> vecValues;
    if (!SplitJsonValues(strLine.substr(nPos), vecValues))
        return Fail(rStrError, "An argument is not a JSON value: a string, array or object is left open");
    for (const std::string& strValue : vecValues)
    {
        nlohmann::ordered_json json;
        if (!ParseArgument(strValue, json, rStrError))
            return false;
        // Arguments go into m_args in the order they were written.
        rStep.m_args.push_back(HostValueFromJson(json));
    }
    return true;
}

// One row of the step table: the kind, the allowed word count including the step's own name, and
// the usage text shown when the count is wrong.
struct CStepForm
{
    CScriptStep::Kind m_eKind;
    std::size_t m_nMinWords; // with the step's own name
    std::size_t m_nMaxWords; // 0: no limit
    const char* m_szUsage;
};

const std::map<std::string, CStepForm>& StepForms()
{
    // Built once on first use and shared by every later parse. Example: "attach a 10" has 3 words,
    // below the 4 its row needs, and fails with "The step is written attach ID WIDTH HEIGHT".
    static const std::map<std::string, CStepForm> s_mapForms = {
        {"load", {CScriptStep::STEP_LOAD, 2, 2, "load PATH"}},
        {"unload", {CScriptStep::STEP_UNLOAD, 1, 1, "unload"}},
        {"source", {CScriptStep::STEP_SOURCE, 3, 6, "source URL FILE [piece=BYTES] [length=BYTES|unknown] [fail]"}},
        {"embed", {CScriptStep::STEP_EMBED, 3, 0, "embed ID MIME [NAME=VALUE ...]"}},
        {"attach", {CScriptStep::STEP_ATTACH, 4, 4, "attach ID WIDTH HEIGHT"}},
        {"resize", {CScriptStep::STEP_RESIZE, 4, 4, "resize ID WIDTH HEIGHT"}},
        {"detach", {CScriptStep::STEP_DETACH, 2, 2, "detach ID"}},
        {"call", {CScriptStep::STEP_CALL, 3, 0, "call ID METHOD [ARG ...]"}},
        {"paint", {CScriptStep::STEP_PAINT, 2, 2, "paint ID"}},
        {"pump", {CScriptStep::STEP_PUMP, 2, 2, "pump MILLISECONDS"}},
        {"destroy", {CScriptStep::STEP_DESTROY, 2, 2, "destroy ID"}},
    };
    return s_mapForms;
}

} // namespace

bool CHostScript::IsBlank(const std::string& strLine)
{
    // An empty line counts as blank.
    for (const char c : strLine)
    {
        if (!IsBlankChar(c))
            return false;
    }
    return true;
}

bool CHostScript::ParseStep(const std::string& strLine, CScriptStep& rStep, std::string& rStrError)
{
    // Reset first, so no field of an earlier step carries over; on failure the step may still hold
    // the fields set so far.
    rStep = CScriptStep();
    const std::vector<std::string> vecWords = SplitWords(strLine);
    if (vecWords.empty())
        return Fail(rStrError, "An empty step");
    const auto it = StepForms().find(vecWords[0]);
    if (it == StepForms().end())
        return Fail(rStrError, "Unknown step '" + vecWords[0] + "'");
    const CStepForm& form = it->second;
    const bool bCall = form.m_eKind == CScriptStep::STEP_CALL;
    // Call gets no upper limit, because one JSON argument may span several words.
    if (vecWords.size() < form.m_nMinWords || (!bCall && form.m_nMaxWords != 0 && vecWords.size() > form.m_nMaxWords))
        return Fail(rStrError, std::string("The step is written ") + form.m_szUsage);
    rStep.m_eKind = form.m_eKind;

    switch (form.m_eKind)
    {
    case CScriptStep::STEP_LOAD:
        rStep.m_strPath = vecWords[1];
        return true;
    case CScriptStep::STEP_UNLOAD:
        return true;
    case CScriptStep::STEP_SOURCE:
        rStep.m_strUrl = vecWords[1];
        rStep.m_strPath = vecWords[2];
        return ParseSourceOptions(vecWords, rStep, rStrError);
    case CScriptStep::STEP_EMBED:
        rStep.m_strId = vecWords[1];
        rStep.m_strName = vecWords[2];
        for (std::size_t i = 3; i < vecWords.size(); ++i)
        {
            // The name must be non-empty, and the value is everything after the first '=':
            // "src=a=b" gives src and "a=b", and "flag=" gives an empty value.
            const std::size_t nEquals = vecWords[i].find('=');
            if (nEquals == std::string::npos || nEquals == 0)
                return Fail(rStrError, "A parameter is written NAME=VALUE: '" + vecWords[i] + "'");
            rStep.m_params.emplace_back(vecWords[i].substr(0, nEquals), vecWords[i].substr(nEquals + 1));
        }
        return true;
    case CScriptStep::STEP_ATTACH:
    case CScriptStep::STEP_RESIZE:
        rStep.m_strId = vecWords[1];
        return ParseSize(vecWords[2], vecWords[3], rStep, rStrError);
    case CScriptStep::STEP_CALL:
        rStep.m_strId = vecWords[1];
        rStep.m_strName = vecWords[2];
        return ParseCallArguments(strLine, rStep, rStrError);
    case CScriptStep::STEP_PUMP:
        // Parsed as unsigned: "-5" fails, and "0" passes.
        if (!ParseNumber<std::uint32_t>(vecWords[1], 0, rStep.m_nMilliseconds))
            return Fail(rStrError, "A pump lasts a whole number of milliseconds: '" + vecWords[1] + "'");
        return true;
    case CScriptStep::STEP_DETACH:
    case CScriptStep::STEP_PAINT:
    case CScriptStep::STEP_DESTROY:
        rStep.m_strId = vecWords[1];
        return true;
    }
    return Fail(rStrError, "Unknown step '" + vecWords[0] + "'");
}

} // namespace qph
