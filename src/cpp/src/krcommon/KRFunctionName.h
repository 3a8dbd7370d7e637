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

    // 2. The name ends at the first '(' outside template brackets; "operator()" keeps going.
    std::size_t nEnd = nIn;
    int nDepth = 0;
    for (std::size_t i = 0; i < nIn; ++i)
    {
        const char c = szIn[i];
        if (c == '<')
            ++nDepth;
        else if (c == '>' && nDepth > 0)
            --nDepth;
        else if (c == '(' && nDepth == 0)
        {
            if (i >= 8 && StartsWithAt(szIn, nIn, i - 8, "operator") && i + 1 < nIn && szIn[i + 1] == ')')
            {
                ++i;
                continue;
            }
            nEnd = i;
            break;
        }
    }

    // 3. It starts after the last blank outside template brackets (the return type's end);
    //    clang writes a returned pointer or reference as "void *Class::Method", so a '*' or '&'
    //    that is not part of an operator's name ends the return type too.
    std::size_t nBegin = 0;
    nDepth = 0;
    for (std::size_t i = nEnd; i > 0; --i)
    {
        const char c = szIn[i - 1];
        if (c == '>')
            ++nDepth;
        else if (c == '<' && nDepth > 0)
            --nDepth;
        else if (nDepth == 0 &&
                 (c == ' ' || ((c == '*' || c == '&') && !(i >= 9 && StartsWithAt(szIn, nIn, i - 9, "operator")))))
        {
            nBegin = i;
            break;
        }
    }

    // 4. Copy without template argument lists.
    FunctionName<N> result {};
    std::size_t nOut = 0;
    nDepth = 0;
    for (std::size_t i = nBegin; i < nEnd; ++i)
    {
        const char c = szIn[i];
        if (c == '<' && !(i >= 8 && StartsWithAt(szIn, nIn, i - 8, "operator")))
            ++nDepth;
        else if (c == '>' && nDepth > 0)
            --nDepth;
        else if (nDepth == 0)
            result.m_szText[nOut++] = c;
    }
    return result;
}

} // namespace krlog

// Yields the enclosing function's trimmed name as a const char*; evaluated at compile time.
#define KR_FUNCTION_NAME                                                                           \
    (__extension__({                                                                               \
        static constexpr auto kr_fnName_ = ::krlog::TrimPrettyFunction(__PRETTY_FUNCTION__);       \
        kr_fnName_.c_str();                                                                        \
    }))
