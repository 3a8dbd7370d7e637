// The controller's commands as CreateAndExecute makes, fills and runs them against a server.
#include "quillmoor/pocketserver/CPocketServerCommand.h"

#include "../protocol/LibraryScope.h"
#include "PocketServerLibraryScope.h"
#include "PocketServerFixture.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/pocketserver/CPocketServerCmd_Save.h"

namespace {

// Runs commands through the shared pocket-server fixture, with the library held for the whole
// test.
class PocketServerCommandTest : public PocketServerFixture
{
protected:
    PocketServerLibraryScope m_library;
    // Debug level on the QUILLMOOR channel, so the "About to process command" lines reach the
    // capture and their level can be checked.
    ChannelLevel m_level {QUILLMOOR, LVL_DEBUG};
};

// Builds the pocket_error text sent to the peer. The description is pasted in unescaped, so it
// only suits descriptions without quotes or backslashes.
std::string Error(const std::string& strDescription)
{
    return R"({"type":"pocket_error","description":")" + strDescription + "\"}";
}

} // namespace

// The cases run in order on one server. The failing ones run before start_pocket, while the server
// has no queue and is not READY. Start then moves it to DOWNLOADING, and stop ends it.
TEST_F(PocketServerCommandTest, CommandsTable)
{
    const std::string strStart = R"({"command":"start_pocket","directory":"/c","cw_host":"h","cw_port":%P,)"
                                 R"("product_name":"prod","playable_hash":"h","locale":"en","pocket_id":"p1",)"
                                 R"("listen_host":"l","listen_port":1})";
    // Replaces the two characters "%P" in a copy of the template: Start("80") gives "cw_port":80.
    // A port of 0 is refused with a pocket_error.
    const auto Start = [&](const std::string& strPort)
    { return std::string(strStart).replace(strStart.find("%P"), 2, strPort); };
    // bResult is CreateAndExecute's return and vecSent is exactly what the peer got. strLogged is
    // a line that must be logged; an empty one is not checked. A command that cannot be read or
    // named returns false and sends nothing. A known command with a bad field returns true and
    // sends a pocket_error.
    const struct
    {
        std::string strCommand;
        bool bResult;
        std::vector<std::string> vecSent;
        std::string strLogged;
    } aCases[] = {
        {R"({"command":5})", false, {}, "Call JSON_GetPropWholeText(rCmd, SZ_COMMAND, strTypeName) failed"},
        {R"({"type":"save"})", false, {}, "Call JSON_GetPropWholeText(rCmd, SZ_COMMAND, strTypeName) failed"},
        {R"({"command":"Save"})", false, {}, "Unknown pocket server command type: 'Save'"},
        {R"({"command":"add_user_session","session_token":"t"})", true,
         {Error("Object didn't have 'user_name' property.")}, "Server Error: Object didn't have 'user_name' property."},
        {R"({"command":"set_server_attribute","attribute_name":"a","attribute_value":5})", true,
         {Error("Property 'attribute_value' was not a string: Bad cast")}, ""},
        {R"({"command":"add_memcache_data","data":[]})", true, {Error("")}, "Exception getting data: Bad cast"},
        {R"({"command":"add_memcache_data"})", true, {Error("Object didn't have 'data' property.")}, ""},
        {R"({"command":"add_memcache_data","data":{"a":{"b":[1]}},"extra":1})", true, {}, ""},
        {Start("0"), true, {Error("Invalid content warehouse port: 0")}, ""},
        // Executed, and failing in the server: no queue to save on, not READY.
        {R"({"command":"save","ignored":true})", false, {}, "m_spOperQueue is NULL"},
        {R"({"command":"suspend_pocket"})", false, {}, "m_spOperQueue is NULL"},
        {R"({"command":"add_user_session","session_token":"t","user_name":"u"})", false, {},
         "m_eStatus == POCKET_SERVER_STATUS_READY is false"},
        {R"({"command":"remove_user_session","session_token":"t"})", false, {}, ""},
        {R"({"command":"set_user_attribute","session_token":"t","attribute_name":"a","attribute_value":"v"})", false,
         {}, ""},
        {Start("80"), true, {R"({"type":"pocket_status","status":"DOWNLOADING"})"}, "About to process command: start_pocket"},
        {R"({"command":"stop_pocket"})", true,
         {R"({"type":"pocket_status","status":"STOPPING"})", R"({"type":"pocket_status","status":"STOPPED"})"}, ""},
    };
    // The gateway and capture are cleared for each case, so each case sees only its own sends and
    // lines.
    for (const auto& rCase : aCases)
    {
        m_gateway.Clear();
        m_capture.Clear();
        CJSONObject objCommand;
        // The read result is not checked; every command text in the table is valid JSON.
        CJSONReader::Read(rCase.strCommand, objCommand);
        EXPECT_EQ(rCase.bResult, CPocketServerCommand::CreateAndExecute(objCommand, m_spServer.get()))
            << rCase.strCommand;
        EXPECT_EQ(rCase.vecSent, m_gateway.Texts()) << rCase.strCommand;
        if (!rCase.strLogged.empty())
        {
            EXPECT_TRUE(m_capture.Has(rCase.strLogged)) << rCase.strCommand << "\n" << m_capture.Dump();
        }
    }
    // The extra data from the add_memcache_data case outlives later commands, including stop. Only
    // the "data" object is kept; the "extra" key is not.
    EXPECT_EQ(R"({"a":{"b":[1]}})", [&] {
        std::string strText;
        CJSONWriter::Write(m_spServer->GetPocketExtraData(), strText);
        return strText;
    }());
    // The capture was last cleared before the stop case, so this is stop's own line, and it must
    // be at debug level.
    const CapturedLogLine* pLine = m_capture.Find("About to process command: stop_pocket");
    ASSERT_NE(nullptr, pLine);
    EXPECT_EQ(LVL_DEBUG, pLine->nLevel);

    CJSONObject objCommand;
    CJSONReader::Read(R"({"command":"save"})", objCommand);
    // Without a server the command is refused after it is read, and the null argument is logged.
    EXPECT_FALSE(CPocketServerCommand::CreateAndExecute(objCommand, nullptr));
    EXPECT_TRUE(m_capture.Has("Handed in NULL pPocketServer"));
}

TEST_F(PocketServerCommandTest, ACommandFilledFromAnotherCommandsObject)
{
    // A save command filled from a stop_pocket object is refused on the type mismatch.
    auto spCommand = CPocketServerCmd_Save::CreateDefault();
    CJSONObject objCommand;
    CJSONReader::Read(R"({"command":"stop_pocket"})", objCommand);
    CKRString strError;
    EXPECT_FALSE(spCommand->FromJSON(objCommand, &strError));
    EXPECT_TRUE(m_capture.Has(
        "Tried to fill a pocket server command of type 'save' from a JSON object of type 'stop_pocket'"));
    // The mismatch is only logged: the out-string stays empty. Execute with a null server still
    // fails.
    EXPECT_EQ("", strError.ToStdString());
    EXPECT_FALSE(spCommand->Execute(nullptr));
}
