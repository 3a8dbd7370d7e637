/*
 * Tests calls by name on CScriptObject. Typed methods have their arguments converted from
 * CHostValue and their results converted back, a raw method takes the list as it comes, and each
 * failure reports one of three error texts with an empty result.
 */
#include "krsrc/pluginkit/CScriptObject.h"

#include <gtest/gtest.h>

using qpk::CHostValue;

namespace {

class CTestScript : public qpk::CScriptObject
{
public:
    CTestScript()
    {
        registerMethod("add", &CTestScript::Add);
        registerMethod("greet", &CTestScript::Greet);
        registerMethod("flip", &CTestScript::Flip);
        registerMethod("touch", &CTestScript::Touch);
        // No count or type checks: the lambda sees the arguments unconverted, so an empty value
        // and a list are counted too.
        registerRawMethod("count", [](const qpk::CHostValueList& args) {
            return CHostValue(static_cast<std::int32_t>(args.size()));
        });
    }

    int m_nTouches = 0;

private:
    double Add(double dA, std::int32_t nB) { return dA + nB; }
    std::string Greet(const std::string& strName) { return "hello " + strName; }
    bool Flip(bool bValue) { return !bValue; }
    void Touch() { ++m_nTouches; }
};

struct CallCase
{
    const char* szMethod;
    qpk::CHostValueList args;
    bool bSucceeds;
    CHostValue result;  // when it succeeds
    const char* szError; // when it fails
};

TEST(CScriptObjectTest, CallsByNameConvertingArgumentsAndResults)
{
    CTestScript script;
    // Names come back in registration order, the raw method included.
    EXPECT_EQ(script.getMethodNames(), (std::vector<std::string> {"add", "greet", "flip", "touch", "count"}));
    // "2" becomes 2 for the int32 parameter, so 1.5 + 2 = 3.5. 0.5 is refused because it is not
    // whole, and "Add" is not found because names match exactly.
    const CallCase cases[] = {
        {"add", {CHostValue(1.5), CHostValue("2")}, true, CHostValue(3.5), ""},
        {"greet", {CHostValue(7)}, true, CHostValue("hello 7"), ""},
        {"flip", {CHostValue("false")}, true, CHostValue(true), ""},
        {"touch", {}, true, CHostValue(), ""},
        {"count", {CHostValue(), CHostValue::List({}), CHostValue(1)}, true, CHostValue(3), ""},
        {"add", {CHostValue(1)}, false, CHostValue(), qpk::SZ_WRONG_ARGUMENT_COUNT},
        {"touch", {CHostValue(1)}, false, CHostValue(), qpk::SZ_WRONG_ARGUMENT_COUNT},
        {"add", {CHostValue(1), CHostValue(0.5)}, false, CHostValue(), qpk::SZ_CONVERSION_ERROR},
        {"greet", {CHostValue::Object({})}, false, CHostValue(), qpk::SZ_CONVERSION_ERROR},
        {"Add", {}, false, CHostValue(), qpk::SZ_NO_SUCH_METHOD},
        {"", {}, false, CHostValue(), qpk::SZ_NO_SUCH_METHOD},
    };
    for (const CallCase& c : cases)
    {
        SCOPED_TRACE(c.szMethod);
        // Starts as text so the checks show that a failure or a void method leaves the result
        // empty.
        CHostValue result("before");
        std::string strError;
        EXPECT_EQ(script.invoke(c.szMethod, c.args, result, strError), c.bSucceeds);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(strError, c.szError);
    }
    // Only the one good call ran Touch; the call with the wrong argument count did not.
    EXPECT_EQ(script.m_nTouches, 1);
}

} // namespace
