// The start information read from a start_pocket command.
#include "quillmoor/pocketserver/CPocketServerStartInfo.h"

#include "krcommon/CLogger.h"
#include "quillmoor/json/CJSONReader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each of the 64 characters is 'a', so the value has a plausible length;
// ReadMembersStayWhenALaterOneFails compares the stored hash back against it.
const std::string HASH(64, 'a');

// A start_pocket command with the members replaced or removed as given (a value of "-" removes).
std::string Command(const std::string& strName = "", const std::string& strValue = "")
{
    // Each value is raw JSON text: strings carry their own quotes, while numbers and the bool are
    // bare. The order matters: pocket_id comes after locale and before listen_host, and
    // ReadMembersStayWhenALaterOneFails relies on that to tell which members were read before a
    // failure.
    const std::pair<std::string, std::string> aMembers[] = {
        {"directory", R"("/content")"}, {"cw_host", R"("cw.example")"}, {"cw_port", "8080"},
        {"force_update", "true"},      {"product_name", R"("prod")"},    {"playable_hash", "\"" + HASH + "\""},
        {"locale", R"("en")"},         {"pocket_id", R"("p1")"},         {"listen_host", R"("10.0.0.1")"},
        {"listen_port", "4711"}};
    std::string strText = R"({"command":"start_pocket")";
    // Only the member named strName takes strValue. With the default empty name no member matches,
    // so every default is used. For example, Command("cw_port", "0") yields ...,"cw_port":0,...
    // and Command("pocket_id", "-") leaves pocket_id out entirely.
    for (const auto& [strMember, strDefault] : aMembers)
    {
        const std::string strUsed = strMember == strName ? strValue : strDefault;
        if (strUsed != "-")
            strText += ",\"" + strMember + "\":" + strUsed;
    }
    return strText + "}";
}

// One row of the FromJSON table: the member to change, its raw JSON value or "-" to remove it, the
// expected result, and the expected error text, which is empty on success.
struct ReadCase
{
    std::string strName;
    std::string strValue;
    bool bResult;
    std::string strError;
};

} // namespace

TEST(PocketServerStartInfo, Defaults)
{
    // A default-constructed info has an empty directory and pocket ID, a content warehouse port of
    // -1, no forced update and a listen port of 0.
    const CPocketServerStartInfo objInfo;
    EXPECT_EQ("", objInfo.GetContentDir().ToStdString());
    EXPECT_EQ(-1, objInfo.GetCWConnectData().GetCWPort());
    EXPECT_FALSE(objInfo.ForceUpdate());
    EXPECT_EQ(0, objInfo.GetListenPort());
    EXPECT_EQ("", objInfo.GetPocketID().ToStdString());
}

TEST(PocketServerStartInfo, ConstructorLogsItsThreeLines)
{
    // The capture is created before the object, so the constructor's log lines land in it. They
    // must be exactly these three, in this order, and the first must be at LVL_INFO.
    LogCapture capture;
    const CPocketServerStartInfo objInfo(CKRString("/c"), CCWConnectData(), true, CKRString("prod"), CKRString("h1"),
                                         CKRString("en"), CKRString("p"), CKRString("host"), 5);
    EXPECT_EQ((std::vector<std::string> {"Content dir: /c", "Product name: prod", "Playable hash: h1"}),
              capture.Texts());
    EXPECT_EQ(LVL_INFO, capture.Lines()[0].nLevel);
    EXPECT_TRUE(objInfo.ForceUpdate());
    EXPECT_EQ(5, objInfo.GetListenPort());
}

TEST(PocketServerStartInfo, FromJSON)
{
    // cw_port 80.9 and 1e300 are accepted, and the later test shows 80.9 stored as 80. The -1e300
    // listen port is reported as -2147483648, so the range check sees the value after it is
    // converted to a 32-bit int. A missing force_update is allowed, but a missing pocket_id is
    // not.
    const ReadCase aCases[] = {
        {"", "", true, ""},
        {"force_update", "-", true, ""},
        {"force_update", R"("yes")", false, "Property 'force_update' was not a bool: Bad cast"},
        {"cw_port", "0", false, "Invalid content warehouse port: 0"},
        {"cw_port", "-5", false, "Invalid content warehouse port: -5"},
        {"cw_port", "80.9", true, ""},
        {"cw_port", R"("80")", false, "Property 'cw_port' was not a number: Bad cast"},
        {"cw_port", "1e300", true, ""},
        {"listen_port", "0", true, ""},
        {"listen_port", "-1", false, "Invalid listen port: -1"},
        {"listen_port", "-1e300", false, "Invalid listen port: -2147483648"},
        {"pocket_id", "-", false, "Object didn't have 'pocket_id' property."},
        {"directory", "7", false, "Property 'directory' was not a string: Bad cast"},
        {"locale", "null", false, "Property 'locale' was not a string: Bad cast"},
        {"listen_host", "[]", false, "Property 'listen_host' was not a string: Bad cast"},
    };
    for (const ReadCase& rCase : aCases)
    {
        CJSONObject objCommand;
        CJSONReader::Read(Command(rCase.strName, rCase.strValue), objCommand);
        CPocketServerStartInfo objInfo;
        CKRString strError;
        LogCapture capture;
        // The strName/strValue suffix names the failing row, because every row shares this one
        // assertion.
        EXPECT_EQ(rCase.bResult, objInfo.FromJSON(objCommand, &strError)) << rCase.strName << " " << rCase.strValue;
        EXPECT_EQ(rCase.strError, strError.ToStdString()) << rCase.strName << " " << rCase.strValue;
        // Without a text to fill, the result is the same.
        CPocketServerStartInfo objOther;
        // The same command read with a null error pointer must give the same result, so that path
        // is exercised for every row.
        EXPECT_EQ(rCase.bResult, objOther.FromJSON(objCommand, nullptr));
        if (rCase.bResult)
        {
            // force_update is true in the default command, and the only passing row that touches
            // it removes it, so an absent force_update reads as false.
            EXPECT_EQ(rCase.strName == "force_update" ? false : true, objInfo.ForceUpdate());
            EXPECT_EQ("cw.example", objInfo.GetCWConnectData().GetCWHost().ToStdString());
            EXPECT_EQ("", objInfo.GetCWConnectData().GetProxyCredentials().GetUsername().ToStdString());
        }
        else
        {
            // The connect data change only on full success.
            EXPECT_EQ(-1, objInfo.GetCWConnectData().GetCWPort()) << rCase.strName;
            EXPECT_EQ("", objInfo.GetCWConnectData().GetCWHost().ToStdString());
        }
    }
}

TEST(PocketServerStartInfo, ReadMembersStayWhenALaterOneFails)
{
    CJSONObject objCommand;
    // pocket_id is removed, so reading stops partway through the members.
    CJSONReader::Read(Command("pocket_id", "-"), objCommand);
    CPocketServerStartInfo objInfo;
    CKRString strError;
    EXPECT_FALSE(objInfo.FromJSON(objCommand, &strError));
    // Members read before pocket_id keep their values, while pocket_id and listen_host, which
    // comes after it, stay empty.
    EXPECT_EQ("/content", objInfo.GetContentDir().ToStdString());
    EXPECT_TRUE(objInfo.ForceUpdate());
    EXPECT_EQ("prod", objInfo.GetProductName().ToStdString());
    EXPECT_EQ(HASH, objInfo.GetPlayableHash().ToStdString());
    EXPECT_EQ("en", objInfo.GetLocale().ToStdString());
    EXPECT_EQ("", objInfo.GetPocketID().ToStdString());
    EXPECT_EQ("", objInfo.GetListenHost().ToStdString());

    CJSONReader::Read(Command("cw_port", "80.9"), objCommand);
    // A later successful read on the same info fills the members the failed one left empty. The
    // 80.9 port is stored as 80.
    ASSERT_TRUE(objInfo.FromJSON(objCommand, &strError));
    EXPECT_EQ(80, objInfo.GetCWConnectData().GetCWPort());
    EXPECT_EQ("p1", objInfo.GetPocketID().ToStdString());
    EXPECT_EQ("10.0.0.1", objInfo.GetListenHost().ToStdString());
    EXPECT_EQ(4711, objInfo.GetListenPort());
}
