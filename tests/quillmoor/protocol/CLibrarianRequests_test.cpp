// The twelve requests: their wire form, the librarian side (Respond) and the client side
// (HandleResponse).

#include "quillmoor/protocol/CLibrarianReq_AddSavePlayable.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_InstallLocalArchives.h"
#include "quillmoor/protocol/CLibrarianReq_KeepAlive.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionForget.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_Quit.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_Test.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_No.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/CLibrarianRes_Test.h"
#include "quillmoor/json/JSONText.h"
#include "quillmoor/protocol/LibrarianRequestFixtures.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "support/CRecordingLibrarian.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Renders a response as JSON text so whole replies can be compared as strings. A null response
// becomes "(none)", which the refused-reply scenario expects for requests that give no reply at
// all. A failing ToJSON is recorded as a test failure, but the text is still returned.
std::string Text(const std::shared_ptr<CLibrarianResponse>& spResponse)
{
    if (spResponse == nullptr)
        return "(none)";
    CJSONObject obj;
    EXPECT_TRUE(spResponse->ToJSON(obj));
    return JSONText(obj);
}

// Same rendering for a request, used for the exact wire form and for the read-back comparison.
std::string Text(const CLibrarianRequest& rRequest)
{
    CJSONObject obj;
    EXPECT_TRUE(rRequest.ToJSON(obj));
    return JSONText(obj);
}

// Builds the exact text an Error response with this message serializes to, so expected error
// replies are compared whole rather than by message alone.
std::string ErrorText(const std::string& strMessage)
{
    return Text(CLibrarianRes_Error::Create(CKRString(strMessage)));
}

// One row per request kind; the Respond test runs four scenarios from each row. A null szSlot
// means Respond answers by itself: no librarian call is expected, and the failing-call scenario is
// skipped for that row.
struct RespondCase
{
    const char* szName;
    std::function<std::shared_ptr<CLibrarianRequest>()> make;
    const char* szSlot; // the librarian operation it calls, or null
    // The serialized reply expected when the librarian operation succeeds.
    std::string strReply;
    std::string strCallFailed;   // the Error text when the operation fails
    std::string strCreateFailed; // the Error text when the reply cannot be made; empty: no reply
};

// Builds the twelve rows. Each petition row expects a Petition reply with token 0. The
// PetitionStatus row expects the same IN_PROGRESS status the test scripts into the librarian. The
// Test row expects only a to z upper-cased, with every other byte passed through unchanged. Test
// and KeepAlive leave both failure texts empty, so they have no failing call and give no reply
// when reply creation is refused.
std::vector<RespondCase> RespondCases()
{
    // Taken from the fixture so the expected messages follow SampleRef if the fixture changes.
    const std::string strRef = SampleRef().ToString().ToStdString();
    const std::string strSave = "product=Game release=1.2 name=Slot1";
    return {
        {"AddSavePlayable", [] { return CLibrarianReq_AddSavePlayable::Create(SampleSave()); },
         "PetitionAddSavePlayable", R"({"type":"Petition","token":0})",
         "Failed to request add save playable " + strSave + ".",
         "Failed to create a response for add save playable " + strSave + "."},
        {"AuthorizeInstallCWProductRef",
         [] { return CLibrarianReq_AuthorizeInstallCWProductRef::Create(SampleRef(), SampleConnect(), true); },
         "PetitionAuthorizeInstallCWProductRef", R"({"type":"Petition","token":0})",
         "Failed to request authorization of installing " + strRef + ".",
         "Failed to create a response for installing " + strRef + "."},
        {"PlayCWProductRef", [] { return CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect()); },
         "PetitionPlayCWProductRef", R"({"type":"Petition","token":0})",
         "Failed to request authorization of installing " + strRef + ".",
         "Failed to create a response for installing " + strRef + "."},
        {"StatusOfInstallCWProductRef",
         [] { return CLibrarianReq_StatusOfInstallCWProductRef::Create(SampleRef(), SampleConnect()); },
         "PetitionStatusOfInstallCWProductRef", R"({"type":"Petition","token":0})",
         "Failed to request authorization of installing " + strRef + ".",
         "Failed to create a response for installing " + strRef + "."},
        {"AuthorizeRepairProduct",
         [] { return CLibrarianReq_AuthorizeRepairProduct::Create(CKRString("Game"), SampleConnect()); },
         "PetitionAuthorizeRepairProduct", R"({"type":"Petition","token":0})",
         "Failed to request status of repairing Game.", "Failed to create a response for status of repairing Game."},
        {"StatusOfRepairProduct",
         [] { return CLibrarianReq_StatusOfRepairProduct::Create(CKRString("Game"), SampleConnect()); },
         "PetitionStatusOfRepairProduct", R"({"type":"Petition","token":0})",
         "Failed to request status of repairing Game.", "Failed to create a response for status of repairing Game."},
        {"InstallLocalArchives", [] { return CLibrarianReq_InstallLocalArchives::Create(CKRString("/arch"), true); },
         "PetitionAuthorizeInstallLocalArchives", R"({"type":"Petition","token":0})",
         "Failed to request install archive dir '/arch'.",
         "Failed to create a response for install archive dir '/arch'."},
        {"PetitionForget", [] { return std::make_shared<CLibrarianReq_PetitionForget>(12345); },
         "RequestPetitionForget", R"({"type":"OK"})", "Failed to request forgetting petition 12345",
         "Failed to create a response for forgetting petition 12345"},
        {"PetitionStatus", [] { return std::make_shared<CLibrarianReq_PetitionStatus>(9); }, "RequestPetitionStatus",
         Text(std::make_shared<CLibrarianRes_ChangePlanStatus>(CChangePlanStatus(CHANGE_STATE_IN_PROGRESS))),
         "Failed to request the status of petition 9", "Failed to create a response requesting status of petition 9"},
        {"Quit", [] { return std::make_shared<CLibrarianReq_Quit>(); }, "RequestQuit", R"({"type":"No"})",
         "Failed to request quit", "Failed to create a response for quit request"},
        {"Test", [] { return std::make_shared<CLibrarianReq_Test>(CKRString("abc-1 \xC3\xA9z")); }, nullptr,
         "{\"type\":\"Test\",\"payload\":\"ABC-1 \xC3\xA9Z\"}", "", ""},
        {"KeepAlive", [] { return std::make_shared<CLibrarianReq_KeepAlive>(); }, nullptr, R"({"type":"OK"})", "", ""},
    };
}

} // namespace

// For every row, in this order: a normal Respond with exactly one call on the row's slot; a
// failing slot that turns into an Error reply and logs the call; refused reply creation; and a
// null librarian. Each scenario uses a fresh CRecordingLibrarian so calls and failure flags from
// one scenario cannot leak into the next.
TEST(CLibrarianRequests, RespondGivesEveryReplyAndEveryErrorText)
{
    for (const RespondCase& c : RespondCases())
    {
        SCOPED_TRACE(c.szName);
        {
            CRecordingLibrarian objLibrarian;
            // Only the PetitionStatus row reads this scripted status; the other rows ignore it.
            objLibrarian.ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS)});
            EXPECT_EQ(Text(c.make()->Respond(&objLibrarian)), c.strReply);
            // Rows without a slot must not touch the librarian at all: zero recorded calls.
            EXPECT_EQ(objLibrarian.GetCalls().size(), c.szSlot != nullptr ? 1u : 0u);
            if (c.szSlot != nullptr)
            {
                EXPECT_EQ(objLibrarian.CountCalls(c.szSlot), 1u);
            }
        }
        if (c.szSlot != nullptr)
        {
            CRecordingLibrarian objLibrarian;
            // Respond turns the failed operation into an Error reply with strCallFailed, and logs
            // "Call pLibrarian->" followed by the slot name.
            objLibrarian.SetFailing(c.szSlot, true);
            LogCapture capture;
            EXPECT_EQ(Text(c.make()->Respond(&objLibrarian)), ErrorText(c.strCallFailed));
            EXPECT_TRUE(capture.HasSubstring(std::string("Call pLibrarian->") + (c.szSlot))) << capture.Dump();
        }
        {
            CRecordingLibrarian objLibrarian;
            const auto spRequest = c.make();
            LogCapture capture;
            // Reply creation is refused for just this one Respond call and restored at once, so
            // later rows and later tests create replies normally. The expected Error reply still
            // appears, so the refusal leaves the Error reply's own creation possible.
            CLibrarianResponse::RefuseNewReplies(1);
            const auto spReply = spRequest->Respond(&objLibrarian);
            CLibrarianResponse::RefuseNewReplies(0);
            // Rows with an empty strCreateFailed (Test, KeepAlive) return null here, which Text
            // shows as "(none)".
            EXPECT_EQ(Text(spReply), c.strCreateFailed.empty() ? "(none)" : ErrorText(c.strCreateFailed));
            if (!c.strCreateFailed.empty())
            {
                EXPECT_TRUE(capture.Has("Creation of spResponse failed")) << capture.Dump();
            }
        }
        LogCapture capture;
        // KeepAlive answers OK even without a librarian and logs nothing about it. Every other row
        // returns the "Missing librarian." Error and logs the null pointer.
        const std::string strMissing = c.szName == std::string("KeepAlive") ? R"({"type":"OK"})"
                                                                             : ErrorText("Missing librarian.");
        EXPECT_EQ(Text(c.make()->Respond(nullptr)), strMissing);
        if (c.szName != std::string("KeepAlive"))
        {
            EXPECT_TRUE(capture.Has("Handed in NULL pLibrarian"));
        }
    }
}

// Five calls recorded in order: Quit at index 0, then authorize-install, local archives, repair
// status and forget. The indexes below depend on this order.
TEST(CLibrarianRequests, RespondPassesTheMembersToTheLibrarian)
{
    CRecordingLibrarian objLibrarian;
    // With SetWillQuit(true) the Quit reply becomes OK, where the table row, with the default,
    // expects No.
    objLibrarian.SetWillQuit(true);
    EXPECT_EQ(Text(std::make_shared<CLibrarianReq_Quit>()->Respond(&objLibrarian)), R"({"type":"OK"})");
    CLibrarianReq_AuthorizeInstallCWProductRef::Create(SampleRef(), SampleConnect(), true)->Respond(&objLibrarian);
    CLibrarianReq_InstallLocalArchives::Create(CKRString("/arch"), true)->Respond(&objLibrarian);
    CLibrarianReq_StatusOfRepairProduct::Create(CKRString("Game"), SampleConnect())->Respond(&objLibrarian);
    std::make_shared<CLibrarianReq_PetitionForget>(4)->Respond(&objLibrarian);
    const auto vecCalls = objLibrarian.GetCalls();
    // ASSERT rather than EXPECT, so the fixed indexes below never read past the end.
    ASSERT_EQ(vecCalls.size(), 5u);
    // The product ref travels as its string form, the same text RespondCases uses in its messages.
    EXPECT_EQ(vecCalls[1].strText, SampleRef().ToString().ToStdString());
    EXPECT_TRUE(vecCalls[1].bFlag);
    EXPECT_EQ(vecCalls[1].objConnectData.GetProxyCredentials().GetPassword(), "pw");
    EXPECT_EQ(vecCalls[2].strText, "/arch");
    EXPECT_TRUE(vecCalls[2].bFlag);
    EXPECT_EQ(vecCalls[2].nToken, 1);
    EXPECT_EQ(vecCalls[3].strText, "Game");
    EXPECT_EQ(vecCalls[3].objConnectData.GetCWHost(), "cw.example");
    EXPECT_EQ(vecCalls[4].nToken, 4);
}

// Only ASCII a to z are raised. The backtick and the braces sit just before and just after the
// lower-case range, and '@' just before the upper-case range, so a range that was one too wide
// would change them.
TEST(CLibrarianRequests, TestRespondLogsThePayloadAndUpperCasesOnlyAToZ)
{
    CRecordingLibrarian objLibrarian;
    LogCapture capture;
    const auto spRequest = std::make_shared<CLibrarianReq_Test>(CKRString("az{}`@AZ09"));
    const auto spReply = spRequest->Respond(&objLibrarian);
    ASSERT_NE(spReply->As<CLibrarianRes_Test>(), nullptr);
    EXPECT_EQ(spReply->As<CLibrarianRes_Test>()->GetPayload(), "AZ{}`@AZ09");
    EXPECT_TRUE(capture.Has("Received 'az{}`@AZ09'"));
    // HandleResponse on the client side logs what was sent and what came back, both quoted.
    EXPECT_TRUE(spRequest->HandleResponse(spReply));
    EXPECT_TRUE(capture.Has("Sent: 'az{}`@AZ09' Received: 'AZ{}`@AZ09'"));
    // A payload is the peer's text: a line feed in it stays on the line, escaped.
    const auto spForged = std::make_shared<CLibrarianReq_Test>(CKRString("a\n00:00:00.000 b"));
    // The payload carries a line feed. Both the librarian-side and the client-side log lines show
    // it as a backslash and n, so the payload's text stays inside one log line.
    const auto spForgedReply = spForged->Respond(&objLibrarian);
    EXPECT_TRUE(capture.Has("Received 'a\\n00:00:00.000 b'")) << capture.Dump();
    EXPECT_TRUE(spForged->HandleResponse(spForgedReply));
    EXPECT_TRUE(capture.Has("Sent: 'a\\n00:00:00.000 b' Received: 'A\\n00:00:00.000 B'")) << capture.Dump();
    // An empty payload is still answered, with an empty payload rather than a failure.
    EXPECT_EQ(Text(std::make_shared<CLibrarianReq_Test>(CKRString(""))->Respond(&objLibrarian)),
              R"({"type":"Test","payload":""})");
}

// Each request must serialize to the exact text given, with members in this order. A fresh object
// made from its type name must then read that text back and write it out identically. A default
// CCWConnectData writes an empty host, port -1 and no proxy members. An empty archives folder
// writes only "type" and drops the force-wipe flag even when it is true.
TEST(CLibrarianRequests, EachRequestWritesItsMembersInOrderAndReadsThemBack)
{
    LibraryScope library;
    const std::string strRefAndConnect = R"("product_ref_type":"RELEASE","product_name":"Game",)"
                                         R"("release_version":"1.2","cw_host":"cw.example","cw_port":8443,)"
                                         R"("proxy_username":"ann","proxy_password":"pw")";
    struct Case
    {
        std::shared_ptr<CLibrarianRequest> spRequest;
        std::string strJSON;
    };
    const std::vector<Case> vecCases = {
        {CLibrarianReq_AuthorizeInstallCWProductRef::Create(SampleRef(), SampleConnect(), true),
         R"({"type":"AuthorizeInstallCWProductRef",)" + strRefAndConnect + R"(,"force_update":true})"},
        {CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect()),
         R"({"type":"PlayCWProductRef",)" + strRefAndConnect + "}"},
        {CLibrarianReq_StatusOfInstallCWProductRef::Create(SampleRef(), SampleConnect()),
         R"({"type":"StatusOfInstallCWProductRef",)" + strRefAndConnect + "}"},
        {CLibrarianReq_AuthorizeRepairProduct::Create(CKRString("Game"), CCWConnectData()),
         R"({"type":"AuthorizeRepairProduct","product":"Game","cw_host":"","cw_port":-1})"},
        {CLibrarianReq_StatusOfRepairProduct::Create(CKRString("Game"), CCWConnectData()),
         R"({"type":"StatusOfRepairProduct","product":"Game","cw_host":"","cw_port":-1})"},
        {CLibrarianReq_InstallLocalArchives::Create(CKRString("/arch"), true),
         R"({"type":"InstallLocalArchives","archives_dir":"/arch","force_wipe_content":true})"},
        {CLibrarianReq_InstallLocalArchives::Create(CKRString(""), true), R"({"type":"InstallLocalArchives"})"},
        {std::make_shared<CLibrarianReq_KeepAlive>(), R"({"type":"KeepAlive"})"},
        {CLibrarianReq_PetitionForget::Create(3), R"({"type":"PetitionForget","token":3})"},
        {CLibrarianReq_PetitionStatus::Create(-1), R"({"type":"PetitionStatus","token":-1})"},
        {CLibrarianReq_Quit::Create(), R"({"type":"Quit"})"},
        {std::make_shared<CLibrarianReq_Test>(CKRString("x")), R"({"type":"Test","payload":"x"})"},
    };
    for (const Case& c : vecCases)
    {
        EXPECT_EQ(Text(*c.spRequest), c.strJSON);
        // Round trip through the type registry: a default instance of the same kind, filled only
        // by FromJSON.
        const auto spRead = CLibrarianRequestType::CreateRequest(c.spRequest->GetType()->GetTypeName());
        ASSERT_NE(spRead, nullptr);
        CKRString strError;
        // On failure the JSON and the reader's error text are printed to show which member was
        // refused.
        EXPECT_TRUE(spRead->FromJSON(ParseJSON(c.strJSON), strError)) << c.strJSON << strError;
        EXPECT_EQ(Text(*spRead), c.strJSON);
    }

    // A save travels as its description's members.
    const auto spSave = CLibrarianReq_AddSavePlayable::Create(SampleSave());
    CJSONObject objSaveJSON;
    ASSERT_TRUE(spSave->ToJSON(objSaveJSON));
    EXPECT_EQ(objSaveJSON.begin()->strName, "type");
    CJSONObject objDescJSON;
    ASSERT_TRUE(SampleSave().ToJSON(objDescJSON));
    EXPECT_EQ(objSaveJSON.Size(), objDescJSON.Size() + 1);
    const auto spSaveRead = CLibrarianRequestType::CreateRequest(CKRString("AddSavePlayable"));
    CKRString strError;
    ASSERT_TRUE(spSaveRead->FromJSON(objSaveJSON, strError)) << strError;
    EXPECT_EQ(Text(*spSaveRead), JSONText(objSaveJSON));
}

// Each bad object must fail FromJSON. Where a helper reports the problem, its text replaces the
// preset; where szError is null, the reader fails without writing strError, so the preset survives
// (for example a product_ref_type of "9"). The Quit row is the one accepted case: Quit ignores an
// extra payload member.
TEST(CLibrarianRequests, BadMembersFailWithTheHelpersTexts)
{
    LibraryScope library;
    struct Case
    {
        const char* szJSON;
        const char* szError; // left in the error string; null: the preset text stays
    };
    const Case aCases[] = {
        {R"({"type":"Test"})", "Object didn't have 'payload' property."},
        {R"({"payload":"x"})", "Object didn't have 'type' property."},
        {R"({"type":"AuthorizeInstallCWProductRef","product_ref_type":"PRODUCT","product_name":"G",)"
         R"("cw_host":"h","cw_port":1})",
         "Object didn't have 'force_update' property."},
        {R"({"type":"AuthorizeInstallCWProductRef","product_ref_type":"PRODUCT","product_name":"G",)"
         R"("cw_host":"h","cw_port":1,"force_update":1})",
         "Property 'force_update' was not a bool: Bad cast"},
        {R"({"type":"PlayCWProductRef","product_ref_type":"9","product_name":"G","cw_host":"h","cw_port":1})",
         nullptr},
        {R"({"type":"PetitionStatus","token":"7"})", "Property 'token' was not a number: Bad cast"},
        {R"({"type":"PetitionForget"})", "Object didn't have 'token' property."},
        {R"({"type":"StatusOfRepairProduct","cw_host":"h","cw_port":1})", "Object didn't have 'product' property."},
        {R"({"type":"AuthorizeRepairProduct","product":"G","cw_port":1})", "Object didn't have 'cw_host' property."},
        {R"({"type":"InstallLocalArchives","archives_dir":5})", "Property 'archives_dir' was not a string: Bad cast"},
        {R"({"type":"InstallLocalArchives","force_wipe_content":"yes"})",
         "Property 'force_wipe_content' was not a bool: Bad cast"},
        {R"({"type":"AddSavePlayable","product":"G"})", "Object didn't have 'release' property."},
        {R"({"type":"Quit","payload":"x"})", nullptr},
    };
    for (const Case& c : aCases)
    {
        const CJSONObject obj = ParseJSON(c.szJSON);
        // A missing "type" is looked up as "Test", so the Test reader is the one that reports the
        // missing property.
        const CJSONValue* pType = obj.Find("type");
        // Requests without a usable type are read by a class that expects Test.
        const CKRString strType(pType != nullptr ? std::string_view(pType->AsString()) : std::string_view("Test"));
        const auto spRequest = CLibrarianRequestType::CreateRequest(strType);
        ASSERT_NE(spRequest, nullptr) << c.szJSON;
        // The preset shows whether the reader wrote an error text at all.
        CKRString strError("Internal Programming Error");
        const bool bRead = spRequest->FromJSON(obj, strError);
        // The one accepted row: unknown members on a member-less request are ignored.
        if (c.szJSON == std::string(R"({"type":"Quit","payload":"x"})"))
        {
            EXPECT_TRUE(bRead);
            continue;
        }
        EXPECT_FALSE(bRead) << c.szJSON;
        EXPECT_EQ(strError, c.szError != nullptr ? c.szError : "Internal Programming Error") << c.szJSON;
    }

    // Another class's type only logs.
    LogCapture capture;
    // Reading an object of another kind fails, leaves strError untouched and logs both type names.
    CLibrarianReq_Quit objQuit;
    CKRString strError("preset");
    EXPECT_FALSE(objQuit.FromJSON(ParseJSON(R"({"type":"KeepAlive"})"), strError));
    EXPECT_EQ(strError, "preset");
    EXPECT_TRUE(capture.Has("Tried to fill a librarian request of type 'Quit' from a JSON object of type 'KeepAlive'"));

    // InstallLocalArchives of "type" alone: no folder, no wipe.
    CLibrarianReq_InstallLocalArchives objArchives;
    // Type alone is accepted: the folder stays empty and the wipe flag stays false. This matches
    // the empty-folder write above, which leaves out both members.
    EXPECT_TRUE(objArchives.FromJSON(ParseJSON(R"({"type":"InstallLocalArchives"})"), strError));
    EXPECT_EQ(objArchives.GetArchivesDir(), "");
    EXPECT_FALSE(objArchives.GetForceWipeContent());
}

// Which response kinds each request accepts. A petition request takes only Petition and keeps its
// token, which stays -1 until then. KeepAlive needs OK. Forget takes OK or No and rejects Error
// without a log line. PetitionStatus needs ChangePlanStatus. Quit takes OK or No and sets its quit
// flag from it. Test needs a Test response.
TEST(CLibrarianRequests, HandleResponseKeepsOnlyWhatItsKindAllows)
{
    const auto spOK = std::make_shared<CLibrarianRes_OK>();
    const auto spNo = std::make_shared<CLibrarianRes_No>();
    const auto spError = CLibrarianRes_Error::Create("x");
    const auto spPetition = std::make_shared<CLibrarianRes_Petition>(8);
    const auto spStatus = std::make_shared<CLibrarianRes_ChangePlanStatus>(CChangePlanStatus(CHANGE_STATE_FINISHED));
    const auto spTest = std::make_shared<CLibrarianRes_Test>(CKRString("T"));
    LogCapture capture;

    auto spPetitionRequest = CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect());
    EXPECT_FALSE(spPetitionRequest->HandleResponse(spOK));
    EXPECT_FALSE(spPetitionRequest->HandleResponse(spError));
    EXPECT_FALSE(spPetitionRequest->HandleResponse(nullptr));
    // A non-Petition reply fails the cast, logged as "pStatusResponse is NULL"; the null reply is
    // logged separately as a null argument.
    EXPECT_TRUE(capture.Has("pStatusResponse is NULL"));
    EXPECT_TRUE(capture.Has("Handed in NULL spResponse"));
    // The failed replies before it leave the token at -1.
    EXPECT_EQ(spPetitionRequest->GetPetitionToken(), -1);
    EXPECT_TRUE(spPetitionRequest->HandleResponse(spPetition));
    EXPECT_EQ(spPetitionRequest->GetPetitionToken(), 8);

    CLibrarianReq_KeepAlive objKeepAlive;
    EXPECT_TRUE(objKeepAlive.HandleResponse(spOK));
    capture.Clear();
    EXPECT_FALSE(objKeepAlive.HandleResponse(spNo));
    EXPECT_TRUE(capture.Has("spResponse->IsOK() is false"));
    EXPECT_FALSE(objKeepAlive.HandleResponse(nullptr));

    CLibrarianReq_PetitionForget objForget(1);
    EXPECT_TRUE(objForget.HandleResponse(spOK));
    EXPECT_TRUE(objForget.HandleResponse(spNo));
    capture.Clear();
    EXPECT_FALSE(objForget.HandleResponse(spError));
    // Forget rejects Error without writing a single log line.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    CLibrarianReq_PetitionStatus objStatus(1);
    EXPECT_FALSE(objStatus.HandleResponse(spOK));
    EXPECT_TRUE(capture.Has("pStatusResponse is NULL"));
    EXPECT_TRUE(objStatus.HandleResponse(spStatus));
    EXPECT_EQ(objStatus.GetStatus().GetState(), CHANGE_STATE_FINISHED);

    CLibrarianReq_Quit objQuit;
    EXPECT_TRUE(objQuit.HandleResponse(spOK));
    EXPECT_TRUE(objQuit.GetWillQuit());
    capture.Clear();
    EXPECT_FALSE(objQuit.HandleResponse(spError));
    EXPECT_TRUE(capture.Has("!spResponse->IsError() is false"));
    // A rejected Error leaves the earlier quit answer in place; the following No then clears it.
    EXPECT_TRUE(objQuit.GetWillQuit());
    EXPECT_TRUE(objQuit.HandleResponse(spNo));
    EXPECT_FALSE(objQuit.GetWillQuit());

    CLibrarianReq_Test objTest(CKRString("t"));
    capture.Clear();
    EXPECT_FALSE(objTest.HandleResponse(spOK));
    EXPECT_TRUE(capture.Has("pTestResponse is NULL"));
    EXPECT_FALSE(objTest.HandleResponse(nullptr));
    EXPECT_TRUE(capture.Has("spResponse is NULL"));
    EXPECT_TRUE(objTest.HandleResponse(spTest));
}

// The five requests that carry connect data swap in the new proxy user and password, keep host and
// port, and write them in the same member order. Requests with no connect data still return true,
// and their JSON is unchanged.
TEST(CLibrarianRequests, ProxyCredentialsGoIntoTheRequestsThatCarryConnectData)
{
    const CProxyCredentials objNew(CKRString("bob"), CKRString("s3"));
    const std::vector<std::shared_ptr<CLibrarianReq_Petition>> vecCarrying = {
        CLibrarianReq_AuthorizeInstallCWProductRef::Create(SampleRef(), SampleConnect(), false),
        CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect()),
        CLibrarianReq_StatusOfInstallCWProductRef::Create(SampleRef(), SampleConnect()),
        CLibrarianReq_AuthorizeRepairProduct::Create(CKRString("Game"), SampleConnect()),
        CLibrarianReq_StatusOfRepairProduct::Create(CKRString("Game"), SampleConnect()),
    };
    for (const auto& spRequest : vecCarrying)
    {
        EXPECT_TRUE(spRequest->UpdateProxyCredentials(objNew));
        const std::string strText = Text(*spRequest);
        EXPECT_NE(strText.find(R"("cw_host":"cw.example","cw_port":8443,"proxy_username":"bob","proxy_password":"s3")"),
                  std::string::npos)
            << strText;
    }
    // Handing a request its own credentials changes nothing.
    const auto spPlay = CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect());
    // Giving a request its own credentials succeeds and leaves them equal to the fixture's.
    EXPECT_TRUE(spPlay->UpdateProxyCredentials(spPlay->GetConnectData().GetProxyCredentials()));
    EXPECT_EQ(spPlay->GetConnectData().GetProxyCredentials(), SampleConnect().GetProxyCredentials());

    const auto spSave = CLibrarianReq_AddSavePlayable::Create(SampleSave());
    const auto spArchives = CLibrarianReq_InstallLocalArchives::Create(CKRString("/a"), false);
    const std::string strSave = Text(*spSave);
    const std::string strArchives = Text(*spArchives);
    EXPECT_TRUE(spSave->UpdateProxyCredentials(objNew));
    EXPECT_TRUE(spArchives->UpdateProxyCredentials(objNew));
    // Compared against text captured before the update, so any change to their wire form would
    // show.
    EXPECT_EQ(Text(*spSave), strSave);
    EXPECT_EQ(Text(*spArchives), strArchives);
}
