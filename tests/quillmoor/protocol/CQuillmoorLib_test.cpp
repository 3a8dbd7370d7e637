/*
 * Tests library start-up and clean-up. CQuillmoorLib::InitLibrary fills the librarian request and
 * response maps, CPocketServerLib::InitLibrary also fills the pocket server command map, and
 * CleanupLibrary empties them. The name lists below are the exact expected contents of each map;
 * they drive both the creation checks and the expected order of log lines. Log lines are compared
 * by prefix through LinesStartingWith, so a test can demand a full ordered sequence of
 * registration or refusal lines. Several tests call CleanupLibrary first to start from empty maps,
 * and SetKitCheck swaps the check that InitLibrary consults before it registers anything.
 */
#include "quillmoor/protocol/CQuillmoorLib.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocketserver/CPocketServerCommand.h"
#include "quillmoor/pocketserver/CPocketServerLib.h"
#include "quillmoor/protocol/CLibrarianReq_KeepAlive.h"
#include "quillmoor/protocol/CLibrarianReq_Test.h"
#include "quillmoor/protocol/CLibrarianRes_Test.h"
#include "quillmoor/protocol/CLibrarianRequestType.h"
#include "quillmoor/protocol/CLibrarianResponseType.h"
#include "quillmoor/protocol/CPocketServerCommandType.h"

#include "quillmoor/pocketserver/PocketServerLibraryScope.h"
#include "quillmoor/protocol/LibraryScope.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Twelve request names, in the order the refusal test expects their log lines, so this order must
// match the library's registration order.
const std::vector<std::string> g_vecRequestNames = {
    "AddSavePlayable", "AuthorizeInstallCWProductRef", "AuthorizeRepairProduct", "InstallLocalArchives",
    "KeepAlive",       "PetitionForget",               "PetitionStatus",         "PlayCWProductRef",
    "Quit",            "StatusOfInstallCWProductRef",  "StatusOfRepairProduct",  "Test"};
// Six response names. "Test" is also a request name, and the first test checks that it maps to a
// different class in each family.
const std::vector<std::string> g_vecResponseNames = {"ChangePlanStatus", "Error", "No", "OK", "Petition", "Test"};
// Nine command names, which only the pocket server start-up registers.
const std::vector<std::string> g_vecCommandNames = {
    "add_user_session", "remove_user_session", "save",           "set_server_attribute", "set_user_attribute",
    "start_pocket",     "stop_pocket",         "suspend_pocket", "add_memcache_data"};

// Texts of the lines that carry the given format's prefix, in order.
std::vector<std::string> LinesStartingWith(const LogCapture& capture, const std::string& strPrefix)
{
    std::vector<std::string> vecLines;
    for (const std::string& strText : capture.Texts())
    {
        // rfind from position 0 can only match at the start, so this is a prefix test:
        // "Registering type 'OK'" matches the prefix "Registering type ".
        if (strText.rfind(strPrefix, 0) == 0)
            vecLines.push_back(strText);
    }
    return vecLines;
}

// Builds expected log texts: ("Type was already registered: ", {"Quit"}) gives "Type was already
// registered: 'Quit'".
std::vector<std::string> Quoted(const std::string& strPrefix, const std::vector<std::string>& vecNames)
{
    std::vector<std::string> vecLines;
    for (const std::string& strName : vecNames)
        vecLines.push_back(strPrefix + "'" + strName + "'");
    return vecLines;
}

// Kit check that always reports failure; installed through SetKitCheck, it makes InitLibrary
// return false.
bool KitDown()
{
    return false;
}

} // namespace

TEST(CQuillmoorLib, StartUpFillsEveryRegistryWithItsOwnClasses)
{
    PocketServerLibraryScope library;
    // The sizes equal the list lengths, so with the loops below the maps hold exactly these names
    // and nothing else.
    EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 12u);
    EXPECT_EQ(CLibrarianResponseType::GetTypeMap().Size(), 6u);
    EXPECT_EQ(CPocketServerCommandType::GetTypeMap().Size(), 9u);
    for (const std::string& strName : g_vecRequestNames)
    {
        const auto spRequest = CLibrarianRequestType::CreateRequest(CKRString(strName));
        ASSERT_NE(spRequest, nullptr) << strName;
        // The created object must report the type it was created under, so each name maps to its
        // own factory.
        EXPECT_EQ(spRequest->GetType()->GetTypeName().ToStdString(), strName);
    }
    for (const std::string& strName : g_vecResponseNames)
    {
        const auto spResponse = CLibrarianResponseType::CreateResponse(CKRString(strName));
        ASSERT_NE(spResponse, nullptr) << strName;
        EXPECT_EQ(spResponse->GetType()->GetTypeName().ToStdString(), strName);
    }
    for (const std::string& strName : g_vecCommandNames)
    {
        const auto spCommand = CPocketServerCommandType::CreateCommand(CKRString(strName));
        ASSERT_NE(spCommand, nullptr) << strName;
        EXPECT_EQ(spCommand->GetType()->GetTypeName().ToStdString(), strName);
        EXPECT_TRUE(spCommand->GetType()->IsRegistered());
    }
    // The same name in two families gives two classes.
    const auto spTestRequest = CLibrarianRequestType::CreateRequest(CKRString("Test"));
    const auto spTestResponse = CLibrarianResponseType::CreateResponse(CKRString("Test"));
    // The casts to each concrete class show that the request and response maps keep separate
    // factories for the shared name.
    EXPECT_NE(dynamic_cast<CLibrarianReq_Test*>(spTestRequest.get()), nullptr);
    EXPECT_NE(dynamic_cast<CLibrarianRes_Test*>(spTestResponse.get()), nullptr);
}

TEST(CQuillmoorLib, NamesAreExactAndCaseSensitive)
{
    LibraryScope library;
    struct Case
    {
        std::string strName;
        bool bFound;
    };
    // Exact match, different case, trailing space, and empty name; only the exact name resolves.
    const Case aCases[] = {{"KeepAlive", true}, {"keepalive", false}, {"KeepAlive ", false}, {"", false}};
    for (const Case& c : aCases)
    {
        LogCapture capture;
        const auto spRequest = CLibrarianRequestType::CreateRequest(CKRString(c.strName));
        EXPECT_EQ(spRequest != nullptr, c.bFound) << c.strName;
        if (c.bFound)
        {
            EXPECT_NE(dynamic_cast<CLibrarianReq_KeepAlive*>(spRequest.get()), nullptr);
        }
        else
        {
            // A failed lookup logs both the null-type line and the unknown-name line, with the
            // name quoted exactly as passed, even when empty.
            EXPECT_TRUE(capture.Has("pType is NULL")) << capture.Dump();
            EXPECT_TRUE(capture.Has("Unknown librarian request type: '" + c.strName + "'")) << capture.Dump();
        }
    }
    LogCapture capture;
    EXPECT_EQ(CLibrarianResponseType::CreateResponse(CKRString("ok")), nullptr);
    // LibraryScope registers no commands, so this lookup fails whatever the case of the name.
    EXPECT_EQ(CPocketServerCommandType::CreateCommand(CKRString("Save")), nullptr);
    EXPECT_TRUE(capture.Has("Unknown librarian response type: 'ok'")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Unknown pocket server command type: 'Save'")) << capture.Dump();
}

TEST(CQuillmoorLib, ASecondStartUpRefusesEveryTypeAndStillSucceeds)
{
    PocketServerLibraryScope library;
    // The "Registering type" lines reach the capture only at DEBUG level on this channel, as the
    // test below shows.
    ChannelLevel level(QUILLMOOR, LVL_DEBUG);
    LogCapture capture;
    // The scope has already registered everything, so this second start-up refuses all 27 types
    // (12 + 6 + 9) and still returns true.
    EXPECT_TRUE(CPocketServerLib::InitLibrary());
    std::vector<std::string> vecExpected = Quoted("Type was already registered: ", g_vecRequestNames);
    for (const std::string& strLine : Quoted("Type was already registered: ", g_vecResponseNames))
        vecExpected.push_back(strLine);
    for (const std::string& strLine : Quoted("Type was already registered: ", g_vecCommandNames))
        vecExpected.push_back(strLine);
    // Refusals come requests first, then responses, then commands, each family in its list order.
    EXPECT_EQ(LinesStartingWith(capture, "Type was already registered: "), vecExpected);
    // Only responses announce their registration, each before its refusal.
    EXPECT_EQ(LinesStartingWith(capture, "Registering type "), Quoted("Registering type ", g_vecResponseNames));
    // Refusals add nothing: the request map keeps its 12 entries.
    EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 12u);
}

TEST(CQuillmoorLib, RegistrationAnnouncesResponsesOnlyAtDebugLevel)
{
    // Cleanup first, so InitLibrary registers into empty maps and logs no refusal.
    CQuillmoorLib::CleanupLibrary();
    {
        LogCapture capture;
        ChannelLevel level(QUILLMOOR, LVL_DEBUG);
        EXPECT_TRUE(CQuillmoorLib::InitLibrary());
        EXPECT_EQ(LinesStartingWith(capture, "Registering type "), Quoted("Registering type ", g_vecResponseNames));
        // With empty maps, no type is refused.
        EXPECT_TRUE(LinesStartingWith(capture, "Type was already").empty());
    }
    // The same start-up again, without raising the channel to DEBUG, must log no registration
    // lines.
    CQuillmoorLib::CleanupLibrary();
    LogCapture capture;
    EXPECT_TRUE(CQuillmoorLib::InitLibrary());
    EXPECT_TRUE(LinesStartingWith(capture, "Registering type ").empty());
    // Leaves the maps empty when the test ends.
    CQuillmoorLib::CleanupLibrary();
}

TEST(CQuillmoorLib, CreateFailsBeforeStartUpAndAfterCleanUp)
{
    CQuillmoorLib::CleanupLibrary();
    LogCapture capture;
    // After cleanup the maps are empty, so even a built-in name is unknown.
    EXPECT_EQ(CLibrarianRequestType::CreateRequest(CKRString("KeepAlive")), nullptr);
    EXPECT_TRUE(capture.Has("Unknown librarian request type: 'KeepAlive'"));
    {
        PocketServerLibraryScope library;
        EXPECT_NE(CLibrarianRequestType::CreateRequest(CKRString("KeepAlive")), nullptr);
    }
    // Leaving the scope unregistered the static KeepAlive type object itself, not only its map
    // entry.
    EXPECT_FALSE(CLibrarianReq_KeepAlive::GetStaticType()->IsRegistered());
    EXPECT_EQ(CLibrarianResponseType::CreateResponse(CKRString("OK")), nullptr);
    EXPECT_EQ(CPocketServerCommandType::CreateCommand(CKRString("save")), nullptr);
    EXPECT_TRUE(capture.Has("Unknown librarian response type: 'OK'"));
    EXPECT_TRUE(capture.Has("Unknown pocket server command type: 'save'"));
    // CleanupLibrary on already-empty maps still returns true.
    EXPECT_TRUE(CQuillmoorLib::CleanupLibrary());
}

TEST(CQuillmoorLib, StartUpFailsOnlyWithoutTheKitAndThenRegistersNothing)
{
    CQuillmoorLib::CleanupLibrary();
    // While KitDown is installed, both start-ups fail before registering any type.
    CQuillmoorLib::SetKitCheck(&KitDown);
    LogCapture capture;
    EXPECT_FALSE(CQuillmoorLib::InitLibrary());
    EXPECT_FALSE(CPocketServerLib::InitLibrary());
    {
        // A Scope opened under the failing check still leaves all three maps empty.
        CPocketServerLib::Scope scope;
        EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 0u);
        EXPECT_EQ(CLibrarianResponseType::GetTypeMap().Size(), 0u);
        EXPECT_EQ(CPocketServerCommandType::GetTypeMap().Size(), 0u);
    }
    // Clearing the check lets start-up succeed again: the scope below registers the 12 requests,
    // and leaving it empties the map.
    CQuillmoorLib::SetKitCheck(nullptr);
    // The capture holds the check's own reason line and the caller's generic failure line.
    EXPECT_TRUE(capture.Has("CLibChromium::VerifyInitialized() is false")) << capture.Dump();
    EXPECT_TRUE(capture.Has("Call InitLibrary() failed")) << capture.Dump();
    {
        CQuillmoorLib::Scope scope;
        EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 12u);
    }
    EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 0u);
}

// Only the pocket server's own start-up registers its commands: the platform library's start-up,
// which the librarian and the plug-in run, registers the librarian's messages alone, and the
// pocket server's start-up logs the same lines in the same order as one start-up of all three.
TEST(CQuillmoorLib, ThePocketServerCommandsAreRegisteredOnlyByThePocketServersStartUp)
{
    LibraryScope library;
    EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 12u);
    EXPECT_EQ(CLibrarianResponseType::GetTypeMap().Size(), 6u);
    EXPECT_EQ(CPocketServerCommandType::GetTypeMap().Size(), 0u);
    // Cleanup so the pocket server start-up registers from scratch and its debug lines can be
    // compared with a fresh start-up.
    CQuillmoorLib::CleanupLibrary();
    LogCapture capture;
    ChannelLevel level(QUILLMOOR, LVL_DEBUG);
    EXPECT_TRUE(CPocketServerLib::InitLibrary());
    EXPECT_EQ(CPocketServerCommandType::GetTypeMap().Size(), 9u);
    // The registration lines are the same as for a plain library start-up: only the six responses
    // announce themselves.
    EXPECT_EQ(LinesStartingWith(capture, "Registering type "), Quoted("Registering type ", g_vecResponseNames));
    EXPECT_TRUE(CPocketServerLib::CleanupLibrary());
    // Pocket server cleanup empties the command map and the librarian maps as well.
    EXPECT_EQ(CPocketServerCommandType::GetTypeMap().Size(), 0u);
    EXPECT_EQ(CLibrarianRequestType::GetTypeMap().Size(), 0u);
}
