/*
 * Checks librarian responses on their own. Each kind writes "type" first and then its members.
 * CLibrarianResponse::Create picks the class from the "type" member and fills it, returning null
 * with a log line naming the cause when anything cannot be read. The tests also show that kind
 * checks compare type objects rather than names, that tokens are truncated toward zero and clamped
 * to 32 bits, and that formatted Error messages are cut to 2047 bytes.
 */
#include "quillmoor/protocol/CLibrarianResponse.h"

#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_No.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/CLibrarianRes_Test.h"
#include "quillmoor/json/JSONText.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ResponseText(const CLibrarianResponse& rResponse)
{
    CJSONObject obj;
    EXPECT_TRUE(rResponse.ToJSON(obj));
    return JSONText(obj);
}

// Parses text and dispatches through Create; null means the response could not be read.
std::shared_ptr<CLibrarianResponse> Read(const std::string& strText)
{
    return CLibrarianResponse::Create(ParseJSON(strText));
}

} // namespace

// A default Petition writes token -1. For ChangePlanStatus only the leading type and update_state
// are checked, because the status writes further members after them.
TEST(CLibrarianResponse, EachResponseWritesTypeFirstThenItsMembers)
{
    EXPECT_EQ(ResponseText(CLibrarianRes_OK()), R"({"type":"OK"})");
    EXPECT_EQ(ResponseText(CLibrarianRes_No()), R"({"type":"No"})");
    EXPECT_EQ(ResponseText(CLibrarianRes_Error(CKRString("bad"))), R"({"type":"Error","message":"bad"})");
    EXPECT_EQ(ResponseText(CLibrarianRes_Petition(17)), R"({"type":"Petition","token":17})");
    EXPECT_EQ(ResponseText(CLibrarianRes_Petition()), R"({"type":"Petition","token":-1})");
    EXPECT_EQ(ResponseText(CLibrarianRes_Test(CKRString("ABC"))), R"({"type":"Test","payload":"ABC"})");
    const std::string strStatus = ResponseText(CLibrarianRes_ChangePlanStatus(CChangePlanStatus(CHANGE_STATE_ERROR)));
    EXPECT_EQ(strStatus.rfind(R"({"type":"ChangePlanStatus","update_state":"ERROR",)", 0), 0u) << strStatus;
}

// Member order in the input does not matter, and an unknown member such as "extra" is ignored.
TEST(CLibrarianResponse, CreateReadsEveryKindByItsType)
{
    LibraryScope library;
    const auto spOK = Read(R"({"extra":[1,2],"type":"OK"})");
    ASSERT_NE(spOK, nullptr);
    EXPECT_TRUE(spOK->IsOK());
    EXPECT_FALSE(spOK->IsError());
    const auto spNo = Read(R"({"type":"No"})");
    ASSERT_NE(spNo, nullptr);
    EXPECT_FALSE(spNo->IsOK());
    EXPECT_FALSE(spNo->IsError());

    const auto spError = Read(R"({"message":"it broke","type":"Error"})");
    ASSERT_NE(spError, nullptr);
    EXPECT_TRUE(spError->IsError());
    CKRString strError;
    EXPECT_TRUE(spError->GetErrorMessage(strError));
    EXPECT_EQ(strError, "it broke");

    const auto spTest = Read(R"({"type":"Test","payload":"Hi"})");
    ASSERT_NE(spTest, nullptr);
    ASSERT_NE(spTest->As<CLibrarianRes_Test>(), nullptr);
    EXPECT_EQ(spTest->As<CLibrarianRes_Test>()->GetPayload(), "Hi");
    EXPECT_EQ(spTest->As<CLibrarianRes_Petition>(), nullptr);

    const auto spStatus = Read(ResponseText(CLibrarianRes_ChangePlanStatus(CChangePlanStatus(CHANGE_STATE_FINISHED))));
    ASSERT_NE(spStatus, nullptr);
    ASSERT_NE(spStatus->As<CLibrarianRes_ChangePlanStatus>(), nullptr);
    EXPECT_EQ(spStatus->As<CLibrarianRes_ChangePlanStatus>()->GetStatus().GetState(), CHANGE_STATE_FINISHED);
}

// Each token is read as a JSON number. 2.9 gives 2 and -1.5 gives -1, truncated toward zero.
// 4294967296 is clamped to 2147483647, and -1e12 is clamped to the smallest 32-bit value. That
// value is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
TEST(CLibrarianResponse, TokensAreTruncatedTowardZeroAndHeldToThirtyTwoBits)
{
    LibraryScope library;
    struct Case
    {
        const char* szToken;
        std::int32_t nToken;
    };
    const Case aCases[] = {{"2.9", 2}, {"-1.5", -1}, {"0", 0}, {"2147483647", 2147483647},
                           {"4294967296", 2147483647}, {"-1e12", -2147483647 - 1}};
    for (const Case& c : aCases)
    {
        const auto spResponse = Read(std::string(R"({"type":"Petition","token":)") + c.szToken + "}");
        ASSERT_NE(spResponse, nullptr) << c.szToken;
        EXPECT_EQ(spResponse->As<CLibrarianRes_Petition>()->GetToken(), c.nToken) << c.szToken;
    }
}

// Each unreadable response gives null and one specific log line. The type match is case-sensitive,
// so "ok" is unknown. A missing ChangePlanStatus member fails in FromJSON after creation
// succeeded.
TEST(CLibrarianResponse, UnreadableResponsesGiveNothing)
{
    LibraryScope library;
    struct Case
    {
        const char* szJSON;
        const char* szLog;
    };
    const Case aCases[] = {
        {R"({"type":"Error"})", "Call JSON_GetPropValue(rResponse, SZ_MESSAGE, m_strMessage) failed"},
        {R"({"type":"Petition","token":"1"})", "Property 'token' was not a number: Bad cast"},
        {R"({"type":"Test"})", "Object didn't have 'payload' property."},
        {R"({"type":"ok"})", "Unknown librarian response type: 'ok'"},
        // The librarian's type name is logged whole, its control characters escaped.
        {R"({"type":"OK\u0000x"})", "Unknown librarian response type: 'OK\\x00x'"},
        {R"({"type":"ok\n00:00:00.000 forged"})", "Unknown librarian response type: 'ok\\n00:00:00.000 forged'"},
        {R"({"type":7})", "Property 'type' was not a string: Bad cast"},
        {R"({"kind":"OK"})", "Object didn't have 'type' property."},
        {R"({"type":"ChangePlanStatus","update_state":"FINISHED"})", "Call spResponse->FromJSON(rResponse) failed"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_EQ(Read(c.szJSON), nullptr) << c.szJSON;
        EXPECT_TRUE(capture.Has(c.szLog)) << c.szJSON << capture.Dump();
    }
    LogCapture capture;
    // An unknown type is also reported as a failed creation, separately from the unknown-type line
    // checked above.
    EXPECT_EQ(Read(R"({"type":"Bogus"})"), nullptr);
    EXPECT_TRUE(capture.Has("Creation of spResponse failed")) << capture.Dump();
}

// Filling from another kind fails and leaves the payload empty. A type with an embedded NUL is
// compared in full, so it does not match "Test" either.
TEST(CLibrarianResponse, AResponseOfAnotherTypeIsNotFilled)
{
    LogCapture capture;
    CLibrarianRes_Test objTest;
    EXPECT_FALSE(objTest.FromJSON(ParseJSON(R"({"type":"OK","payload":"x"})")));
    EXPECT_TRUE(capture.Has("Tried to fill a librarian response of type 'Test' from a JSON object of type 'OK'"));
    EXPECT_EQ(objTest.GetPayload(), "");
    EXPECT_FALSE(objTest.FromJSON(ParseJSON(R"({"type":"Test\u0000x","payload":"x"})")));
    EXPECT_EQ(objTest.GetPayload(), "");
}

// A response's kind is the identity of its type object: a separate type object named "OK" makes
// neither IsOK nor As<CLibrarianRes_OK> succeed. GetErrorMessage on a non-Error keeps the caller's
// string and logs the failed cast.
TEST(CLibrarianResponse, KindIsTheTypeObjectNotTheName)
{
    // A type object of the same name is a different kind.
    CLibrarianResponseType objLookalike("OK", nullptr);
    // Local subclass whose only override is GetType, so the kind checks see nothing but the
    // lookalike type object.
    class CLookalike : public CLibrarianResponse
    {
    public:
        explicit CLookalike(const CLibrarianResponseType* pType) : m_pType(pType) {}
        const CLibrarianResponseType* GetType() const override { return m_pType; }

    private:
        const CLibrarianResponseType* m_pType;
    };
    const CLookalike objResponse(&objLookalike);
    EXPECT_FALSE(objResponse.IsOK());
    EXPECT_EQ(objResponse.As<CLibrarianRes_OK>(), nullptr);
    LogCapture capture;
    CKRString strError("kept");
    EXPECT_FALSE(CLibrarianRes_OK().GetErrorMessage(strError));
    EXPECT_EQ(strError, "kept");
    EXPECT_TRUE(capture.Has("pErrorResponse is NULL"));
}

// The format overload is printf-style, and its result is cut to 2047 bytes. 3000 x's plus "!" are
// 3001 bytes, so 2047 x's remain and the "!" is lost. The CKRString overload keeps its text as is,
// without reading "%d" as a format.
TEST(CLibrarianResponse, ErrorMessagesAreCutAtTwoThousandFortySevenBytes)
{
    const std::string strLong(3000, 'x');
    const auto spError = CLibrarianRes_Error::Create("%s!", strLong.c_str());
    EXPECT_EQ(spError->GetMessage().ToStdString(), std::string(2047, 'x'));
    EXPECT_EQ(CLibrarianRes_Error::Create("Failed %d", 3)->GetMessage(), "Failed 3");
    EXPECT_EQ(CLibrarianRes_Error::Create(CKRString("as is %d"))->GetMessage(), "as is %d");
}
