// The pocket information: what the server stores in memcached in each status, from the start
// information, the extension's server data, the download status and the extra data.
#include "quillmoor/pocketserver/PocketInfoJSON.h"

#include "PocketServerFixture.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "support/peers/MemcachedPeer.h"

namespace {

// Collects the member names in the object's own iteration order, so tests can check the order in
// which members were written, not just that they are present.
std::vector<std::string> Names(const CJSONObject& rObject)
{
    std::vector<std::string> vecNames;
    for (const CJSONMember& rMember : rObject)
        vecNames.push_back(rMember.strName);
    return vecNames;
}

// Serialises through CJSONWriter so expected texts compare byte for byte, member order and number
// formatting included.
std::string Text(const CJSONObject& rObject)
{
    std::string strText;
    CJSONWriter::Write(rObject, strText);
    return strText;
}

class PocketInfoTest : public PocketServerFixture
{
};

} // namespace

TEST_F(PocketInfoTest, NothingInInitThenTheStartInformationWithThePublicAddress)
{
    EXPECT_TRUE(m_spServer->UpdatePocketInfo());
    CJSONObject objInfo;
    EXPECT_FALSE(m_spServer->GetPocketInfoAsJSON(objInfo));
    EXPECT_TRUE(m_capture.Has("m_eStatus != POCKET_SERVER_STATUS_INIT is false"));
    EXPECT_EQ(0, m_memcached.Sets());

    ASSERT_TRUE(m_spServer->StartPocket(StartInfo()));
    ASSERT_TRUE(m_spServer->UpdatePocketInfo());
    const std::string strExpected =
        R"({"id":"p1","status":"DOWNLOADING","server_playable_hash":")" + HASH +
        R"(","product_name":"prod","locale":"en","public_address":"10.1.2.3:4711","install_progress":{)"
        R"("update_state":"UNKNOWN","blocked_reason":"NOT_BLOCKED","bytes_to_download":0,"bytes_to_install":0,)"
        R"("bytes_to_uninstall":0,"bytes_downloaded":0,"bytes_installed":0,"bytes_uninstalled":0}})";
    CJSONObject objStored;
    ASSERT_TRUE(m_spServer->GetPocketInfoAsJSON(objStored));
    const std::string strStored = Text(objStored);
    // The memcached text protocol's set: key, flags 0, expiry 10 seconds, then the byte count of
    // the stored text, which is why the expected line is built from strStored's size.
    EXPECT_EQ("set /pocket-info/p1 0 10 " + std::to_string(strStored.size()) + "\r\n" + strStored + "\r\n",
              m_memcached.Received());
    EXPECT_EQ(strExpected, strStored);
}

// Runs on a real memcached peer, so what the server stored can be read back with Get; CreateServer
// replaces the fixture's server with one on this peer.
TEST_F(PocketInfoTest, ReadyWithTheExtensionsServerDataReadBackFromMemcached)
{
    MemcachedPeer memcached(m_dir / "memcached");
    ASSERT_TRUE(memcached.Start()) << memcached.Error();
    ASSERT_TRUE(CreateServer(memcached.Address()));

    // Scripts the extension's server data: one server attribute, two user attribute definitions
    // and three users, of whom only ann and bob appear in the stored sessions below.
    X().szServerAddress = "203.0.113.9:7777";
    X().nServerAttrs = 1;
    X().aServerAttrs[0] = {"level", "5", "Five"};
    X().nUserAttrs = 2;
    X().aUserAttrs[0] = {"AI", "", "robot"};
    X().aUserAttrs[1] = {"score", "", "Score"};
    X().nUsers = 3;
    X().aUsers[0] = {"ann", "t1", true, 2, {"", "10"}};
    X().aUsers[1] = {"bot", "t2", false, 2, {"1", "3"}};
    X().aUsers[2] = {"bob", "t3", false, 1, {""}};
    ASSERT_TRUE(StartToReady()) << m_capture.Dump();
    // Extra data: a known member in place, a new one at the end.
    CJSONObject objExtra;
    // "status" already exists in the info, so Set replaces its value where it stands; "region" is
    // new and ends up last, as the expected name list shows.
    objExtra.Set("status", CJSONValue("custom"));
    objExtra.Set("region", CJSONValue("eu"));
    m_spServer->SetPocketExtraData(objExtra);
    ASSERT_TRUE(m_spServer->UpdatePocketInfo()) << m_capture.Dump();

    const std::optional<std::string> optStored = memcached.Get("/pocket-info/p1");
    ASSERT_TRUE(optStored);
    CJSONObject objInfo;
    CJSONReader::Read(*optStored, objInfo);
    EXPECT_EQ((std::vector<std::string> {"id", "status", "server_playable_hash", "product_name", "locale",
                                         "game_attribute_description", "game_attribute_values",
                                         "user_attribute_description", "sessions", "public_address",
                                         "install_progress", "region"}),
              Names(objInfo));
    EXPECT_EQ("custom", objInfo.Find("status")->AsString());
    EXPECT_EQ("203.0.113.9:7777", objInfo.Find("public_address")->AsString());
    EXPECT_EQ("FINISHED", objInfo.Find("install_progress")->AsObject().Find("update_state")->AsString());
    const CJSONObject& rLevel = objInfo.Find("game_attribute_values")->AsObject().Find("level")->AsObject();
    // The attribute value text "5" is written as the number 5, with its display text kept
    // alongside.
    EXPECT_EQ(R"({"value":5,"display":"Five"})", Text(rLevel));
    const CJSONArray& rSessions = objInfo.Find("sessions")->AsArray();
    ASSERT_EQ(2u, rSessions.Size());
    const CJSONObject& rAnn = rSessions[0].AsObject();
    EXPECT_EQ((std::vector<std::string> {"user_name", "session_token", "connected", "attributes"}), Names(rAnn));
    EXPECT_EQ("t1", rAnn.Find("session_token")->AsString());
    EXPECT_TRUE(rAnn.Find("connected")->AsBool());
    // Attribute values come in the map's order, each typed by its definition.
    const CJSONObject& rAttributes = rAnn.Find("attributes")->AsObject();
    // An empty value text is written as a null value with an empty display.
    EXPECT_EQ(R"({"value":null,"display":""})", Text(rAttributes.Find("AI")->AsObject()));
    EXPECT_EQ(R"({"value":10,"display":"10"})", Text(rAttributes.Find("score")->AsObject()));
    EXPECT_EQ("bob", rSessions[1].AsObject().Find("user_name")->AsString());
    const CJSONObject& rDefinition = objInfo.Find("game_attribute_description")->AsArray()[0].AsObject();
    EXPECT_EQ("level", rDefinition.Find("name")->AsString());
    EXPECT_TRUE(rDefinition.Find("is_mutex")->AsBool());
    EXPECT_EQ(1, rDefinition.Find("min_length")->AsNumber());

    // No server data from the extension: nothing is stored.
    X().bDataResult = false;
    EXPECT_FALSE(m_spServer->UpdatePocketInfo());
    EXPECT_TRUE(m_capture.Has("Call m_spPocket->GetServerData(objPocketServerData) failed"));
    ServerStatuses({3});
    // The server is destroyed here, while the local memcached peer still exists; locals go before
    // TearDown runs.
    m_spServer.reset();
}

// Each case gives an attribute type, a value text and the expected JSON. "TRUE" gives true and any
// other text, such as "yes", gives false. "E", "PI", "INT_MIN" and "INT_MAX" are accepted as
// names, and the float digits show the value held as a single-precision float. An empty int gives
// null; "twelve" leaves the value member out.
TEST(PocketInfoJSON, TypedValues)
{
    const struct
    {
        std::string strType;
        std::string strValue;
        std::string strText;
    } aCases[] = {
        {"bool", "TRUE", R"({"value":true,"display":"d"})"},
        {"bool", "yes", R"({"value":false,"display":"d"})"},
        {"float", "E", R"({"value":2.7182817459106445312,"display":"d"})"},
        {"float", "PI", R"({"value":3.1415927410125732422,"display":"d"})"},
        {"float", "0.5", R"({"value":0.5,"display":"d"})"},
        {"int", "", R"({"value":null,"display":"d"})"},
        {"int", "INT_MIN", R"({"value":-2147483648,"display":"d"})"},
        {"int", "INT_MAX", R"({"value":2147483647,"display":"d"})"},
        {"int", "12", R"({"value":12,"display":"d"})"},
        {"int", "twelve", R"({"display":"d"})"},
        {"text", "12", R"({"value":"12","display":"d"})"},
    };
    for (const auto& rCase : aCases)
    {
        CJSONObject objValue;
        // Succeeds in every case, including "twelve", whose value member is simply omitted.
        EXPECT_TRUE(JSON_SetAttrValue(objValue, CKRString(rCase.strType),
                                      CPocketAttrValue(CKRString(rCase.strValue), CKRString("d"))));
        EXPECT_EQ(rCase.strText, Text(objValue)) << rCase.strType << " " << rCase.strValue;
    }
}

// A definition with only name and type gets just the six base members. One with every m_bHas flag
// set also gets the optional members in a fixed order, each typed by the definition: an empty
// min_value becomes null and "9" becomes 9.
TEST(PocketInfoJSON, DefinitionsWithTheirOptionalMembers)
{
    CPocketAttrDef objPlain;
    objPlain.m_strName = "n";
    objPlain.m_strType = "int";
    CPocketAttrDef objFull = objPlain;
    objFull.m_bHasMinLength = objFull.m_bHasMaxLength = objFull.m_bHasMinValue = objFull.m_bHasMaxValue = true;
    objFull.m_bHasValidValues = objFull.m_bIsUserSettable = true;
    objFull.m_nMinLength = 1;
    objFull.m_nMaxLength = 8;
    objFull.m_strMinValue = "";
    objFull.m_strMaxValue = "9";
    objFull.m_vecValidValues = {CPocketAttrValue(CKRString("3"), CKRString("three"))};
    CJSONArray arrDefs;
    EXPECT_TRUE(JSON_AddArrayAttrDefs(arrDefs, {objPlain, objFull}));
    ASSERT_EQ(2u, arrDefs.Size());
    EXPECT_EQ(R"({"name":"n","display_name":"","type":"int","has_validation":false,"is_user_settable":false,)"
              R"("is_mutex":false})",
              Text(arrDefs[0].AsObject()));
    EXPECT_EQ(R"({"name":"n","display_name":"","type":"int","has_validation":false,"is_user_settable":true,)"
              R"("is_mutex":false,"min_length":1,"max_length":8,"min_value":null,"max_value":9,)"
              R"("valid_values":[{"value":3,"display":"three"}]})",
              Text(arrDefs[1].AsObject()));

    // A member that cannot be set is left out and the definition logged.
    LogCapture capture;
    // "nine" cannot be written as an int, so max_value is left out while the call still succeeds
    // and valid_values stays. The whole definition goes to the log, one tab-indented line per
    // member.
    objFull.m_strMaxValue = "nine";
    arrDefs = CJSONArray();
    EXPECT_TRUE(JSON_AddArrayAttrDefs(arrDefs, {objFull}));
    EXPECT_FALSE(arrDefs[0].AsObject().Has("max_value"));
    EXPECT_TRUE(arrDefs[0].AsObject().Has("valid_values"));
    for (const char* szLine : {"Pocket attribute def:", "\tname: n", "\ttype: int", "\tis_user_settable: 1",
                               "\tmin_length: 1", "\tmax_value (type 'int'): nine", "\tvalid_values:", "\t\t3"})
        EXPECT_TRUE(capture.Has(szLine)) << szLine << capture.Dump();
}

// A value whose name has no definition makes JSON_SetFromAttrValues fail on its empty-type check.
// JSON_SetFromPocketServerData fails too and leaves the info object empty, and user sessions fail
// in the same way.
TEST(PocketInfoJSON, ValuesNeedADefinition)
{
    CPocketAttrDef objDef;
    objDef.m_strName = "known";
    objDef.m_strType = "text";
    PocketAttrValueMap mapValues;
    mapValues[CKRString("unknown")] = CPocketAttrValue(CKRString("x"));
    CJSONObject objValues;
    LogCapture capture;
    EXPECT_FALSE(JSON_SetFromAttrValues(objValues, {objDef}, mapValues));
    EXPECT_TRUE(capture.Has("!strAttrType.empty() is false"));
    CPocketServerData objData;
    objData.m_vecServerAttrDefs = {objDef};
    objData.m_mapServerAttrValues = mapValues;
    CJSONObject objInfo;
    EXPECT_FALSE(JSON_SetFromPocketServerData(objInfo, objData));
    EXPECT_TRUE(objInfo.Empty());
    // A user's value without a user definition fails the sessions.
    CPocketUser objUser;
    objUser.m_mapValues = mapValues;
    CJSONArray arrSessions;
    EXPECT_FALSE(JSON_AddUserSessions(arrSessions, {objUser}, {objDef}));
}
