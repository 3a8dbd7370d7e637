/*
 * Tests the JSON round trip of CCWConnectData. Writing emits cw_host and cw_port, and adds
 * proxy_username and proxy_password only when the object was built with credentials. Reading stops
 * at the first missing or mistyped member: it fills the error text and logs the call that failed.
 * A separate test makes sure the log never carries the password text, on successful or failing
 * reads.
 */
#include "quillmoor/protocol/CCWConnectData.h"

#include "quillmoor/json/JSONText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CCWConnectData, WritesItsMembersInOrder)
{
    CJSONObject obj;
    EXPECT_TRUE(CCWConnectData().ToJSON(obj));
    // A default object writes an empty host, port -1 and no proxy members.
    EXPECT_EQ(JSONText(obj), R"({"cw_host":"","cw_port":-1})");

    CJSONObject objFull;
    const CCWConnectData objData(CKRString("cw.example"), 8443, CProxyCredentials(CKRString("ann"), CKRString("pw")));
    EXPECT_TRUE(objData.ToJSON(objFull));
    EXPECT_EQ(JSONText(objFull),
              R"({"cw_host":"cw.example","cw_port":8443,"proxy_username":"ann","proxy_password":"pw"})");

    CCWConnectData objRead;
    // A null error pointer is accepted when the read succeeds.
    EXPECT_TRUE(objRead.FromJSON(objFull, nullptr));
    EXPECT_EQ(objRead.GetCWHost(), "cw.example");
    EXPECT_EQ(objRead.GetCWPort(), 8443);
    EXPECT_EQ(objRead.GetProxyCredentials(), CProxyCredentials(CKRString("ann"), CKRString("pw")));
}

TEST(CCWConnectData, ReadFailuresNameTheMember)
{
    struct Case
    {
        const char* szJSON;
        const char* szError;
        const char* szFailedCall;
    };
    // Each case fails at a later step, in order host, port, then credentials. The logged call text
    // shows which step stopped the read.
    const Case aCases[] = {
        {R"({"cw_port":80})", "Object didn't have 'cw_host' property.",
         "Call JSON_GetPropValue(rJSONObject, SZ_CW_HOST, m_strCWHost, pStrError) failed"},
        {R"({"cw_host":"h","cw_port":"80"})", "Property 'cw_port' was not a number: Bad cast",
         "Call JSON_GetPropValue(rJSONObject, SZ_CW_PORT, m_nCWPort, pStrError) failed"},
        {R"({"cw_host":"h","cw_port":80,"proxy_username":"ann"})", "Object didn't have 'proxy_password' property.",
         "Call m_objProxyCredentials.FromJSON(rJSONObject, pStrError) failed"},
    };
    for (const Case& c : aCases)
    {
        // A fresh capture per case means Has only sees lines from this read.
        LogCapture capture;
        CCWConnectData objData;
        CKRString strError;
        EXPECT_FALSE(objData.FromJSON(ParseJSON(c.szJSON), &strError)) << c.szJSON;
        EXPECT_EQ(strError, c.szError);
        EXPECT_TRUE(capture.Has(c.szFailedCall)) << capture.Dump();
    }
}

TEST(CCWConnectData, NoPasswordReachesTheLog)
{
    const char* const szPassword = "Pa55-word-91";
    LogCapture capture;
    const CCWConnectData objData(CKRString("h"), 1, CProxyCredentials(CKRString("ann"), CKRString(szPassword)));
    CJSONObject obj;
    ASSERT_TRUE(objData.ToJSON(obj));
    CCWConnectData objCopy;
    ASSERT_TRUE(objCopy.FromJSON(obj, nullptr));
    // Failing reads around a present password.
    CKRString strError;
    // The cw_port member is absent, so this read fails after the host while a password member is
    // present in the same object.
    EXPECT_FALSE(CCWConnectData().FromJSON(ParseJSON(R"({"cw_host":"h","proxy_password":"Pa55-word-91"})"), &strError));
    CProxyCredentials objCreds;
    EXPECT_FALSE(objCreds.FromJSON(ParseJSON(R"({"proxy_username":5,"proxy_password":"Pa55-word-91"})"), &strError));
    // Confirms something was logged, so the check that follows is not passing on an empty log.
    EXPECT_FALSE(capture.Lines().empty());
    EXPECT_FALSE(capture.HasSubstring(szPassword)) << capture.Dump();
}
