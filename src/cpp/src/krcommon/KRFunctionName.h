#pragma once
// Compile-time trimming of __PRETTY_FUNCTION__ to the qualified "Class::Method" name that
// every log line and check report carries. g++ and clang spell signatures differently
// (return types, template arguments, anonymous namespaces, lambdas); the trimmed text is
// the same under both.

#include <cstddef>

namespace krlog {

template <std::size_t N>
struct FunctionName
{
    char m_szText[N] {};
    constexpr const char* c_str() const { return m_szText; }
};

constexpr bool StartsWithAt(const char* sz, std::size_t nLen, std::size_t nPos, const char* szWhat)
{
    for (std::size_t i = 0; szWhat[i] != '\0'; ++i)
    {
        if (nPos + i >= nLen || sz[nPos + i] != szWhat[i])
            return false;
    }
    return true;
}

constexpr std::size_t ConstLength(const char* sz)
{
    std::size_t n = 0;
    while (sz[n] != '\0')
        ++n;
    return n;
}

constexpr bool IsIdentifierChar(char c)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "operator" as a keyword at nPos, not inside a longer identifier.
constexpr bool IsOperatorAt(const char* sz, std::size_t nLen, std::size_t nPos)
{
    return StartsWithAt(sz, nLen, nPos, "operator") && (nPos == 0 || !IsIdentifierChar(sz[nPos - 1])) &&
           (nPos + 8 >= nLen || !IsIdentifierChar(sz[nPos + 8]));
}

// The end of the operator's symbol: "()" counts whole, anything else runs to the next '('.
constexpr std::size_t OperatorSymbolEnd(const char* sz, std::size_t nLen, std::size_t nPos)
{
    std::size_t j = nPos + 8;
    if (j + 1 < nLen && sz[j] == '(' && sz[j + 1] == ')')
        return j + 2;
    while (j < nLen && sz[j] != '(')
        ++j;
    return j;
}

template <std::size_t N>
constexpr FunctionName<N> TrimPrettyFunction(const char (&szPretty)[N])
{
    // 1. Drop anonymous-namespace qualifiers, which the two compilers spell apart.
    char szIn[N] {};
    std::size_t nIn = 0;
    const char* const aszAnon[] = {"(anonymous namespace)::", "{anonymous}::"};
    for (std::size_t i = 0; i + 1 < N && szPretty[i] != '\0';)
    {
        bool bSkipped = false;
        for (const char* szAnon : aszAnon)
        {
            if (StartsWithAt(szPretty, N - 1, i, szAnon))
            {
                i += ConstLength(szAnon);
                bSkipped = true;
                break;
            }
        }
        if (!bSkipped)
            szIn[nIn++] = szPretty[i++];
    }

    // 2. The name ends at the first '(' outside template brackets. An operator's symbol
    //    ("operator()", "operator<") belongs to the name and is no bracket.
    std::size_t nEnd = nIn;
    std::size_t nOperator = nIn; // where "operator" starts, when the name ends with one
    int nDepth = 0;
    for (std::size_t i = 0; i < nIn; ++i)
    {
        const char c = szIn[i];
        if (nDepth == 0 && IsOperatorAt(szIn, nIn, i))
        {
            const std::size_t nSymbolEnd = OperatorSymbolEnd(szIn, nIn, i);
            if (nSymbolEnd < nIn && szIn[nSymbolEnd] == '(')
            {
                nOperator = i;
                nEnd = nSymbolEnd;
                break;
            }
            i = nSymbolEnd - 1;
            continue;
        }
        if (c == '<')
            ++nDepth;
        else if (c == '>' && nDepth > 0)
            --nDepth;
        else if (c == '(' && nDepth == 0)
        {
            nEnd = i;
            break;
        }
    }
    const std::size_t nPlainEnd = nOperator < nEnd ? nOperator : nEnd;

    // 3. It starts after the last blank outside template brackets (the return type's end),
    //    and after the pointer or reference marks of that return type.
    std::size_t nBegin = 0;
    nDepth = 0;
    for (std::size_t i = nPlainEnd; i > 0; --i)
    {
        const char c = szIn[i - 1];
        if (c == '>')
            ++nDepth;
        else if (c == '<' && nDepth > 0)
            --nDepth;
        else if (c == ' ' && nDepth == 0)
        {
            nBegin = i;
            break;
        }
    }
    while (nBegin < nPlainEnd && (szIn[nBegin] == '*' || szIn[nBegin] == '&'))
        ++nBegin;

    // 4. Copy without template argument lists; an operator's symbol is copied as it is.
    FunctionName<N> result {};
    std::size_t nOut = 0;
    nDepth = 0;
    for (std::size_t i = nBegin; i < nPlainEnd; ++i)
    {
        const char c = szIn[i];
        if (c == '<')
            ++nDepth;
        else if (c == '>' && nDepth > 0)
            --nDepth;
        else if (nDepth == 0)
            result.m_szText[nOut++] = c;
    }
    for (std::size_t i = nPlainEnd; i < nEnd; ++i)
        result.m_szText[nOut++] = szIn[i];
    return result;
}

} // namespace krlog

// Yields the enclosing function's trimmed name as a const char*; evaluated at compile time.
#define KR_FUNCTION_NAME                                                                           \
    (__extension__({                                                                               \
        static constexpr auto kr_fnName_ = ::krlog::TrimPrettyFunction(__PRETTY_FUNCTION__);       \
        kr_fnName_.c_str();                                                                        \
    }))
