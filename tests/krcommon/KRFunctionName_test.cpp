/*
 * Checks that KR_FUNCTION_NAME yields the qualified function name without return type, parameters,
 * qualifiers or template arguments. It also checks that krlog::TrimPrettyFunction reduces full
 * signature strings to that same form in constant evaluation.
 */
#include "krcommon/KRFunctionName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers a static member, a const member, an operator, and a lambda body, for which the expected
// name is the enclosing member.
struct CWidget
{
    static const char* Static() { return KR_FUNCTION_NAME; }
    const char* Const() const { return KR_FUNCTION_NAME; }
    const char* operator()(int) { return KR_FUNCTION_NAME; }
    const char* Lambda()
    {
        return []() { return KR_FUNCTION_NAME; }();
    }
};

// Template arguments are dropped, so CHolder<int> reports CHolder::Get.
template <class T>
struct CHolder
{
    const char* Get(T) { return KR_FUNCTION_NAME; }
};

const char* FreeFunction(const std::vector<std::string>&)
{
    return KR_FUNCTION_NAME;
}

} // namespace

TEST(KRFunctionName, SameQualifiedNameUnderBothCompilers)
{
    CWidget widget;
    EXPECT_STREQ(CWidget::Static(), "CWidget::Static");
    EXPECT_STREQ(widget.Const(), "CWidget::Const");
    EXPECT_STREQ(widget(1), "CWidget::operator()");
    EXPECT_STREQ(widget.Lambda(), "CWidget::Lambda");
    EXPECT_STREQ(CHolder<int>().Get(1), "CHolder::Get");
    EXPECT_STREQ(FreeFunction({}), "FreeFunction");
}

TEST(KRFunctionName, TrimsPlainSignatures)
{
    // Inputs cover a static return type, a constructor, templated return and class types, an
    // anonymous namespace that is removed entirely, and an operator whose '<' must not be taken as
    // a template bracket.
    static constexpr auto a = krlog::TrimPrettyFunction("static CKRString CKRString::FromUTF8(const char*, size_t)");
    static constexpr auto b = krlog::TrimPrettyFunction("CLogger::CLogger()");
    static constexpr auto c = krlog::TrimPrettyFunction("std::map<int, std::basic_string<char> > ns::CFoo<int>::Bar(int) const");
    static constexpr auto d = krlog::TrimPrettyFunction("void (anonymous namespace)::Helper()");
    static constexpr auto e = krlog::TrimPrettyFunction("bool CFoo::operator<(const CFoo&) const");
    EXPECT_STREQ(a.c_str(), "CKRString::FromUTF8");
    EXPECT_STREQ(b.c_str(), "CLogger::CLogger");
    EXPECT_STREQ(c.c_str(), "ns::CFoo::Bar");
    EXPECT_STREQ(d.c_str(), "Helper");
    EXPECT_STREQ(e.c_str(), "CFoo::operator<");
}
