// The six dispatch messages as the peer reads them.
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"

#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketError.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_PocketStatus.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_RequestSuspend.h"
#include "quillmoor/pocketserver/CPocketDispatchMsg_Saves.h"
#include "support/LogCapture.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Serializes a message the way it goes to the peer: ToJSON fills a CJSONObject, then CJSONWriter
// turns it into text. A false ToJSON is recorded as a failure, but the text is still written and
// compared, so a bad case shows both problems.
std::string Text(const std::shared_ptr<CPocketDispatchMessage>& spMsg)
{
    CJSONObject objMsg;
    EXPECT_TRUE(spMsg->ToJSON(objMsg));
    std::string strText;
    CJSONWriter::Write(objMsg, strText);
    return strText;
}

} // namespace

TEST(PocketDispatchMessage, EachMessageAsThePeerReadsIt)
{
    using boost::posix_time::ptime;
    using boost::posix_time::time_from_string;
    // Two times that differ only in a fraction. The whole-second one is written without a fraction
    // ("…T10:20:30"). The 0.250 one is written with six fractional digits ("…T10:20:30.250000").
    const ptime timeWhole = time_from_string("2030-06-15 10:20:30");
    const ptime timeFraction = time_from_string("2030-06-15 10:20:30.250");
    // Each case pairs a message with its exact expected text. The keys must appear in the listed
    // order, with "type" first.
    const struct
    {
        std::shared_ptr<CPocketDispatchMessage> spMsg;
        std::string strText;
    } aCases[] = {
        {CPocketDispatchMsg_RequestSuspend::Create(nullptr), R"({"type":"request_suspend"})"},
        {CPocketDispatchMsg_RequestSuspend::Create(&timeWhole),
         R"({"type":"request_suspend","auto_resume_time":"2030-06-15T10:20:30"})"},
        {CPocketDispatchMsg_RequestSuspend::Create(&timeFraction),
         R"({"type":"request_suspend","auto_resume_time":"2030-06-15T10:20:30.250000"})"},
        {CPocketDispatchMsg_PocketStatus::Create(POCKET_SERVER_STATUS_READY), R"({"type":"pocket_status","status":"READY"})"},
        {CPocketDispatchMsg_PocketError::Create(CKRString("it \"broke\"")),
         R"({"type":"pocket_error","description":"it \"broke\""})"},
        {CPocketDispatchMsg_PocketSuspended::Create(CKRString("abc"), CKRString("/c/p")),
         R"({"type":"pocket_suspended","playable_hash":"abc","playable_path":"/c/p"})"},
        {CPocketDispatchMsg_PocketSaved::Create(CKRString("def"), CKRString("/c/q")),
         R"({"type":"pocket_saved","playable_hash":"def","playable_path":"/c/q"})"},
        {CPocketDispatchMsg_PocketSaving::Create(), R"({"type":"pocket_saving"})"},
    };
    // Every case is checked the same way: its text, then its pre-send step run with a null
    // argument.
    for (const auto& rCase : aCases)
    {
        // ASSERT ends the test here if a Create returned an empty pointer, so Text never
        // dereferences it.
        ASSERT_TRUE(rCase.spMsg);
        EXPECT_EQ(rCase.strText, Text(rCase.spMsg));
        // No message has a pre-send step.
        EXPECT_TRUE(rCase.spMsg->PreSendExecute(nullptr));
    }
}

// Values with no status name (0, 10 and -1 here) are still sent, with the status "UNKNOWN", and
// each one logs its own number.
TEST(PocketDispatchMessage, StatusWithoutATextIsUnknown)
{
    for (int nValue : {0, 10, -1})
    {
        // A new capture for each value, so the logged line found belongs to that value alone.
        LogCapture capture;
        EXPECT_EQ(R"({"type":"pocket_status","status":"UNKNOWN"})",
                  Text(CPocketDispatchMsg_PocketStatus::Create(static_cast<POCKET_SERVER_STATUS>(nValue))));
        EXPECT_TRUE(capture.Has("Unknown status: " + std::to_string(nValue)));
    }
    // The names are indexed by value minus one: value 1 reads DOWNLOADING, value 4 READY and value
    // 9 FAILED. Together with the loop above, this pins the named range to 1 through 9.
    const char* const aszTexts[] = {"DOWNLOADING", "DOWNLOADED", "LAUNCHING", "READY", "STOPPING",
                                    "STOPPED",     "SUSPENDING", "SUSPENDED", "FAILED"};
    for (int nValue = 1; nValue <= 9; ++nValue)
        EXPECT_STREQ(aszTexts[nValue - 1], ToString(static_cast<POCKET_SERVER_STATUS>(nValue)));
}

TEST(PocketDispatchMessage, SuspendedWithoutAServerDoesNotExit)
{
    LogCapture capture;
    auto spMsg = CPocketDispatchMsg_PocketSuspended::Create(CKRString("h"), CKRString("p"));
    // Suspended's post-send step needs a server and fails on null. It logs the null argument
    // rather than crashing.
    EXPECT_FALSE(spMsg->PostSendExecute(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pPocketServer"));
    // The other messages have nothing to do after the send.
    EXPECT_TRUE(CPocketDispatchMsg_PocketSaved::Create(CKRString("h"), CKRString("p"))->PostSendExecute(nullptr));
}

// Lines about a message that was not taken name it with the status or the save it carries.
TEST(PocketDispatchMessage, LinesNameEachMessageWithWhatItCarries)
{
    // A status line carries its status name and a save line carries its hash (never its path).
    // Saving and error lines carry nothing, so the error's description stays out of the line.
    const struct
    {
        std::shared_ptr<CPocketDispatchMessage> spMsg;
        std::string strDescription;
    } aCases[] = {
        {CPocketDispatchMsg_PocketStatus::Create(POCKET_SERVER_STATUS_READY), "pocket_status message (READY)"},
        {CPocketDispatchMsg_PocketSuspended::Create(CKRString("abc"), CKRString("/c/p")),
         "pocket_suspended message (save abc)"},
        {CPocketDispatchMsg_PocketSaved::Create(CKRString("def"), CKRString("/c/q")), "pocket_saved message (save def)"},
        {CPocketDispatchMsg_PocketSaving::Create(), "pocket_saving message"},
        {CPocketDispatchMsg_PocketError::Create(CKRString("it broke")), "pocket_error message"},
    };
    for (const auto& rCase : aCases)
    {
        ASSERT_TRUE(rCase.spMsg);
        // DescribeForLog returns a CKRString, which is converted for the comparison.
        EXPECT_EQ(rCase.strDescription, rCase.spMsg->DescribeForLog().ToStdString());
    }
}
