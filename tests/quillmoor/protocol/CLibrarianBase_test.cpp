/*
 * Exercises the librarian base's request path through CRecordingLibrarian. MakeRequest asks the
 * request for a reply and hands that reply back through HandleResponse, and typed slots such as
 * PetitionPlayCWProductRef wrap this path. The tests cover good replies, refused, missing and
 * error replies, and null arguments.
 */
#include "quillmoor/protocol/CLibrarianBase.h"

#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_Quit.h"
#include "quillmoor/protocol/LibrarianRequestFixtures.h"
#include "support/CRecordingLibrarian.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(CLibrarianBase, MakeRequestHandsTheReplyToTheRequest)
{
    CRecordingLibrarian objLibrarian;
    objLibrarian.ScriptStatuses({CChangePlanStatus(CHANGE_STATE_READY_TO_START)});
    const auto spPlay = CLibrarianReq_PlayCWProductRef::Create(SampleRef(), SampleConnect());
    EXPECT_TRUE(objLibrarian.MakeRequest(spPlay));
    // The recording librarian hands out petition tokens in order, so the same request gets 0 and
    // then 1.
    EXPECT_EQ(spPlay->GetPetitionToken(), 0);
    EXPECT_TRUE(objLibrarian.MakeRequest(spPlay));
    EXPECT_EQ(spPlay->GetPetitionToken(), 1);

    const auto spStatus = std::make_shared<CLibrarianReq_PetitionStatus>(1);
    // A status request for token 1 receives the scripted status through its reply.
    EXPECT_TRUE(objLibrarian.MakeRequest(spStatus));
    EXPECT_EQ(spStatus->GetStatus().GetState(), CHANGE_STATE_READY_TO_START);

    objLibrarian.SetWillQuit(true);
    const auto spQuit = std::make_shared<CLibrarianReq_Quit>();
    EXPECT_TRUE(objLibrarian.MakeRequest(spQuit));
    EXPECT_TRUE(spQuit->GetWillQuit());
}

namespace {

// A request whose reply no HandleResponse accepts.
class CRefusingRequest : public CLibrarianReq_Quit
{
public:
    bool HandleResponse(const std::shared_ptr<CLibrarianResponse>&) override { return false; }
};

// A request that never replies.
class CSilentRequest : public CLibrarianReq_Quit
{
public:
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase*) override { return nullptr; }
};

} // namespace

TEST(CLibrarianBase, ARefusedOrMissingReplyFails)
{
    CRecordingLibrarian objLibrarian;
    LogCapture capture;
    // Both a reply the request refuses and a null reply make MakeRequest fail, each with its own
    // log line.
    EXPECT_FALSE(objLibrarian.MakeRequest(std::make_shared<CRefusingRequest>()));
    EXPECT_TRUE(capture.Has("Call spRequest->HandleResponse(spResponse) failed")) << capture.Dump();
    EXPECT_FALSE(objLibrarian.MakeRequest(std::make_shared<CSilentRequest>()));
    EXPECT_TRUE(capture.Has("spResponse is NULL")) << capture.Dump();
}

TEST(CLibrarianBase, AnErrorReplyFillsTheErrorStringOrIsLogged)
{
    CRecordingLibrarian objLibrarian;
    objLibrarian.SetFailing("RequestQuit", true);
    const auto spQuit = std::make_shared<CLibrarianReq_Quit>();
    CKRString strError;
    LogCapture capture;
    // Given an error-string pointer, an error reply still counts as success and only fills the
    // string. Without one, MakeRequest fails and logs the error text.
    EXPECT_TRUE(objLibrarian.MakeRequest(spQuit, &strError));
    EXPECT_EQ(strError, "Failed to request quit");
    EXPECT_FALSE(capture.HasSubstring("Received error response"));
    EXPECT_FALSE(objLibrarian.MakeRequest(spQuit));
    EXPECT_TRUE(capture.Has("Received error response: Failed to request quit")) << capture.Dump();

    capture.Clear();
    EXPECT_FALSE(objLibrarian.MakeRequest(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL spRequest"));
}

TEST(CLibrarianBase, NullOutPointersAreRefusedByTheSlots)
{
    CRecordingLibrarian objLibrarian;
    LogCapture capture;
    // Null out-pointers are refused before anything reaches the librarian, so no call is recorded.
    // RequestQuit alone accepts a null pointer; given a real one it writes the quit answer, false
    // here.
    EXPECT_FALSE(objLibrarian.PetitionPlayCWProductRef(nullptr, SampleRef(), SampleConnect()));
    EXPECT_TRUE(capture.Has("Handed in NULL pnPetitionToken"));
    EXPECT_FALSE(objLibrarian.RequestPetitionStatus(0, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pStatus"));
    EXPECT_TRUE(objLibrarian.GetCalls().empty());
    bool bWillQuit = true;
    EXPECT_TRUE(objLibrarian.RequestQuit(nullptr));
    EXPECT_TRUE(objLibrarian.RequestQuit(&bWillQuit));
    EXPECT_FALSE(bWillQuit);
}
