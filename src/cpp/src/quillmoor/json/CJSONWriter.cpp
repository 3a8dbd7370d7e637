/*
 * Serializes a tree into compact JSON appended to rStrText, with no whitespace. Write(value)
 * dispatches on the kind and recurses through objects and arrays, so members come out in insertion
 * order and the recursion depth follows the tree's depth. Numbers that are not finite become null,
 * whole numbers below 2^53 print as integer digits, and all other numbers print with 20
 * significant digits. Strings escape only quote, backslash and control bytes; every other byte,
 * UTF-8 included, is copied as it is.
 */
#include "quillmoor/json/CJSONWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>

void CJSONWriter::Write(const CJSONValue& value, std::string& rStrText)
{
    // Each case calls the accessor matching the kind it tested, so none of these calls can throw
    // "Bad cast".
    switch (value.GetKind())
    {
    case JSONKind::Null:
        rStrText += "null";
        break;
    case JSONKind::Bool:
        rStrText += value.AsBool() ? "true" : "false";
        break;
    case JSONKind::Number:
        WriteNumber(value.AsNumber(), rStrText);
        break;
    case JSONKind::String:
        WriteString(value.AsString(), rStrText);
        break;
    case JSONKind::Array:
        Write(value.AsArray(), rStrText);
        break;
    case JSONKind::Object:
        Write(value.AsObject(), rStrText);
        break;
    }
}

void CJSONWriter::Write(const CJSONObject& rObject, std::string& rStrText)
{
    rStrText += '{';
    bool bFirst = true;
    for (const CJSONMember& member : rObject)
    {
        // A comma goes before every member except the first, so {} and {"a":1} get no stray
        // separator.
        if (!bFirst)
            rStrText += ',';
        bFirst = false;
        WriteString(member.strName, rStrText);
        rStrText += ':';
        Write(member.value, rStrText);
    }
    rStrText += '}';
}

void CJSONWriter::Write(const CJSONArray& rArray, std::string& rStrText)
{
    rStrText += '[';
    bool bFirst = true;
    for (const CJSONValue& element : rArray)
    {
        if (!bFirst)
            rStrText += ',';
        bFirst = false;
        Write(element, rStrText);
    }
    rStrText += ']';
}

void CJSONWriter::WriteNumber(double dValue, std::string& rStrText)
{
    // JSON has no literal for NaN or infinity, so for example both NaN and -Inf are written as
    // null.
    if (!std::isfinite(dValue))
    {
        rStrText += "null";
        return;
    }
    char szBuffer[48];
    // Whole numbers below 2^53 (tokens, ports, byte counts) print as their digits under
    // "%.20g" too; converting them directly is much cheaper. -0 keeps its sign through "%.20g".
    constexpr double EXACT_LIMIT = 9007199254740992.0;
    // Below 2^53 a whole double converts to int64 exactly. -0 is excluded because the integer path
    // would print "0", while the general path keeps "-0". For example, 8080.0 prints "8080", and
    // 0.5 takes the general path.
    if (dValue == std::trunc(dValue) && std::fabs(dValue) < EXACT_LIMIT && !(dValue == 0 && std::signbit(dValue)))
    {
        // An int64 needs at most 20 characters, which fits the 48-byte buffer.
        const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), static_cast<std::int64_t>(dValue));
        rStrText.append(szBuffer, result.ptr);
        return;
    }
    // "%.20g" as printf writes it in the C locale, whatever locale the process has: JSON has no
    // decimal comma.
    const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), dValue, std::chars_format::general, 20);
    // For example, 0.1 prints "0.10000000000000000555", since 20 significant digits show more than
    // the shortest form.
    rStrText.append(szBuffer, result.ptr);
}

void CJSONWriter::WriteString(std::string_view strValue, std::string& rStrText)
{
    static const char HEX[] = "0123456789abcdef";
    rStrText += '"';
    std::size_t nPlain = 0; // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < strValue.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(strValue[i]);
        // Bytes from 0x20 upward, including 0x7F and all UTF-8 lead and continuation bytes, stay
        // in the plain run.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // The plain run before this byte is flushed first, so the escape lands in the right place.
        rStrText.append(strValue.data() + nPlain, i - nPlain);
        nPlain = i + 1;
        switch (c)
        {
        case '"': rStrText += "\\\""; break;
        case '\\': rStrText += "\\\\"; break;
        case '\b': rStrText += "\\b"; break;
        case '\f': rStrText += "\\f"; break;
        case '\n': rStrText += "\\n"; break;
        case '\r': rStrText += "\\r"; break;
        case '\t': rStrText += "\\t"; break;
        default:
            rStrText += "\\u00";
            rStrText += HEX[c >> 4];
            rStrText += HEX[c & 0xF];
            break;
        }
    }
    // Flushes the plain run after the last escape, or the whole string when no byte needed
    // escaping.
    rStrText.append(strValue.data() + nPlain, strValue.size() - nPlain);
    rStrText += '"';
}
