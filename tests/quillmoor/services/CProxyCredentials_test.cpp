/*
 * Checks CProxyCredentials from the outside: JSON writing and reading, value copying and
 * comparison, and the wiping of its texts. On reading, the user name is read first, and a password
 * is required only when a user name is present. Errors come back through the optional string and
 * are also logged together with the failing call. The last two tests inspect raw bytes after
 * destruction or WipeString to show that the password text is overwritten, not just released.
 */
#include "quillmoor/services/CProxyCredentials.h"

#include "quillmoor/json/JSONText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <new>

namespace {

// Builds the view from a byte count rather than a terminator, so it also searches bytes past a
// string's end and across embedded zero bytes.
bool Contains(const void* pBytes, std::size_t nCount, std::string_view strWhat)
{
    return std::string_view(static_cast<const char*>(pBytes), nCount).find(strWhat) != std::string_view::npos;
}

} // namespace

TEST(CProxyCredentials, WritesBothMembersOnlyWithAUserName)
{
    CJSONObject obj;
    // With an empty user name ToJSON still succeeds but adds neither member, even though a
    // password is held, so the object prints as "{}".
    EXPECT_TRUE(CProxyCredentials(CKRString(), CKRString("secret")).ToJSON(obj));
    EXPECT_EQ(JSONText(obj), "{}");

    EXPECT_TRUE(CProxyCredentials(CKRString("ann"), CKRString("secret")).ToJSON(obj));
    EXPECT_EQ(JSONText(obj), R"({"proxy_username":"ann","proxy_password":"secret"})");

    CProxyCredentials objRead;
    // A null error pointer is accepted when reading succeeds.
    EXPECT_TRUE(objRead.FromJSON(obj, nullptr));
    EXPECT_EQ(objRead, CProxyCredentials(CKRString("ann"), CKRString("secret")));
}

TEST(CProxyCredentials, ReadingWithoutAUserNameClearsHeldCredentials)
{
    CProxyCredentials objCreds(CKRString("ann"), CKRString("secret"));
    CKRString strError;
    // Only a password is present: reading succeeds, both held members end up empty, and no error
    // text is set.
    EXPECT_TRUE(objCreds.FromJSON(ParseJSON(R"({"proxy_password":"other"})"), &strError));
    EXPECT_TRUE(objCreds.GetUsername().empty());
    EXPECT_TRUE(objCreds.GetPassword().empty());
    EXPECT_TRUE(strError.empty());
}

TEST(CProxyCredentials, AUserNameRequiresAPassword)
{
    struct Case
    {
        const char* szJSON;
        const char* szError;
        const char* szFailedCall;
    };
    // Each case gives the input, the exact error text handed back, and the failing-call line the
    // log must also hold. The third case shows that a null user name fails before the password is
    // read.
    const Case aCases[] = {
        {R"({"proxy_username":"ann"})", "Object didn't have 'proxy_password' property.",
         "Call JSON_GetPropValue(rJSONObject, SZ_PROXY_PASSWORD, m_strPassword, pStrError) failed"},
        {R"({"proxy_username":"ann","proxy_password":7})", "Property 'proxy_password' was not a string: Bad cast",
         "Call JSON_GetPropValue(rJSONObject, SZ_PROXY_PASSWORD, m_strPassword, pStrError) failed"},
        {R"({"proxy_username":null,"proxy_password":"pw"})", "Property 'proxy_username' was not a string: Bad cast",
         "Call JSON_GetPropValue(rJSONObject, SZ_PROXY_USERNAME, m_strUsername, pStrError) failed"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        CProxyCredentials objCreds(CKRString("old"), CKRString("oldpw"));
        CKRString strError;
        EXPECT_FALSE(objCreds.FromJSON(ParseJSON(c.szJSON), &strError)) << c.szJSON;
        EXPECT_EQ(strError, c.szError);
        EXPECT_TRUE(capture.Has(c.szError)) << capture.Dump();
        EXPECT_TRUE(capture.Has(c.szFailedCall)) << capture.Dump();
        // What was not read yet keeps its value.
        EXPECT_EQ(objCreds.GetPassword(), "oldpw");
    }
}

TEST(CProxyCredentials, CopiesAreIndependentAndCompareWhole)
{
    CProxyCredentials objA(CKRString("ann"), CKRString("pw"));
    CProxyCredentials objB(objA);
    // The copy compares equal at first. Changing the copy's password makes the two differ, while
    // the original keeps "pw".
    EXPECT_EQ(objA, objB);
    objB.SetPassword(CKRString("other"));
    EXPECT_NE(objA, objB);
    EXPECT_EQ(objA.GetPassword(), "pw");
    objA = objB;
    EXPECT_EQ(objA, objB);
    // The passwords are equal but the user names differ, so comparison covers both members.
    EXPECT_NE(objA, CProxyCredentials(CKRString("bob"), CKRString("other")));
}

TEST(CProxyCredentials, WipesItsTextsWhenDropped)
{
    // A short password lives inside the object itself, so its bytes can be looked for in
    // the object's storage after the destructor has run.
    alignas(CProxyCredentials) unsigned char aStorage[sizeof(CProxyCredentials)];
    // Placement new into a local buffer lets the bytes be read after the destructor without
    // freeing them. The ASSERT first confirms the password was stored inline; otherwise the later
    // checks would prove nothing.
    auto* pCreds = new (aStorage) CProxyCredentials(CKRString("usr"), CKRString("pw-7f3a"));
    ASSERT_TRUE(Contains(aStorage, sizeof(aStorage), "pw-7f3a"));
    pCreds->~CProxyCredentials();
    EXPECT_FALSE(Contains(aStorage, sizeof(aStorage), "pw-7f3a"));
    EXPECT_FALSE(Contains(aStorage, sizeof(aStorage), "usr"));
}

TEST(CProxyCredentials, WipeStringClearsTheWholeBuffer)
{
    // Holding 100 characters forces a large buffer. Assigning "short" keeps that buffer, so 'p'
    // bytes remain after the new terminator, up to the capacity.
    CKRString str(std::string(100, 'p'));
    str.assign("short"); // the buffer still holds the longer text past the end
    const char* pBuffer = str.data();
    const std::size_t nCapacity = str.capacity();
    WipeString(str);
    EXPECT_TRUE(str.empty());
    // WipeString must clear in place: the buffer pointer is unchanged, and no byte up to the old
    // capacity still holds 'p' or "short".
    ASSERT_EQ(str.data(), pBuffer);
    EXPECT_EQ(std::count(pBuffer, pBuffer + nCapacity, 'p'), 0);
    EXPECT_FALSE(Contains(pBuffer, nCapacity, "short"));
}
