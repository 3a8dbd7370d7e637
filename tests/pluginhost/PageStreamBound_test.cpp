// The descriptors a page streams to the update and game objects are bounded where they arrive,
// through the host program and the real module: a stream over the bound is refused at its first
// piece and not fetched further, and the page sees what it sees of a descriptor that never
// arrives; one at the bound is handled as before. A descriptor that fits but whose request
// would be over the librarian's limit is refused before it is sent, and the page sees the
// failed petition.

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/protocol/CLibrarianUser.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "support/StandInLibrarian.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/HostProgramSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::size_t BOUND = JSON_MAX_REQUEST_BYTES;
const char UPDATE_MIME[] = "application/x-quillmoor-update-playable";
const char GAME_MIME[] = "application/x-quillmoor-game";

std::size_t Count(const std::string& strText, const std::string& strPart)
{
    std::size_t nCount = 0;
    for (std::size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1))
        ++nCount;
    return nCount;
}

// An update descriptor naming the pointer, its value written between single quotes.
std::string UpdateDescriptorText(const std::string& strPointer)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n"
           "  <content_warehouse server=\"cw.example\" port=\"8080\"/>\n"
           "  <pointer value='" +
           strPointer + "'/>\n</update>\n";
}

// The descriptor brought to exactly nSize bytes with blanks after it.
std::string UpdateDescriptor(const std::string& strPointer, std::size_t nSize)
{
    std::string strText = UpdateDescriptorText(strPointer);
    EXPECT_LE(strText.size(), nSize);
    strText.resize(nSize, ' ');
    return strText;
}

// How long a pointer fills a descriptor of nSize bytes.
std::size_t PointerRoom(std::size_t nSize)
{
    return nSize - UpdateDescriptorText("").size();
}

// The host's own lines (the stream's steps among them) go to the plug-in's log too.
void LogTheHostsLines()
{
    const char* szConfig = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path pathConfig =
        szConfig != nullptr && *szConfig != '\0' ? std::filesystem::path(szConfig)
                                                  : std::filesystem::path(std::getenv("HOME")) / ".config";
    std::filesystem::create_directories(pathConfig / "Tarvo Keld Software");
    std::ofstream(pathConfig / "Tarvo Keld Software" / "FirebreathLogLevel.txt") << "1\n";
}

// Runs the host program on the real module, its log in the folder.
void StartHost(HostProgramSession& rHost, const TempDir& dir, const std::string& strLog)
{
    LogTheHostsLines();
    ASSERT_TRUE(rHost.Start(QM_PLUGIN_HOST_PROGRAM, dir / strLog));
    ASSERT_EQ(rHost.Step(std::string("load ") + QM_PLUGIN_MODULE), std::vector<nlohmann::json> {});
}

// The stand-in gives the status petition token 1 and answers its polls READY_TO_START.
class UpdateDescriptorBoundOnLibrarianPort : public testing::Test
{
protected:
    static std::string Respond(const std::string& strType)
    {
        if (strType == "StatusOfInstallCWProductRef")
            return StandInLibrarian::ReplyText(CLibrarianRes_Petition(1));
        if (strType == "PetitionStatus")
            return StandInLibrarian::ReplyText(
                CLibrarianRes_ChangePlanStatus(CChangePlanStatus(CHANGE_STATE_READY_TO_START, CChangeCost())));
        return StandInLibrarian::ReplyText(CLibrarianRes_OK());
    }
    // Every request but the status polls, from the nFrom-th on.
    std::vector<std::string> PetitionRequests(std::size_t nFrom) const
    {
        const std::vector<std::string> vecAll = m_librarian.Requests();
        std::vector<std::string> vecRequests;
        for (std::size_t i = nFrom; i < vecAll.size(); ++i)
            if (vecAll[i].find("\"PetitionStatus\"") == std::string::npos)
                vecRequests.push_back(vecAll[i]);
        return vecRequests;
    }

    TempDir m_dir;
    StandInLibrarian m_librarian {[](const std::string& strType, const std::string&) { return Respond(strType); },
                                  CLibrarianUser::LIBRARIAN_PORT};
};

struct UpdateCase
{
    const char* szCase;
    std::string strPointer;
    std::size_t nSize;
    // What the page waits for: the refusal line in the log, or the answer of a method.
    std::string strLine;
    const char* szMethod;
    bool bSent; // the status petition reached the librarian
};

TEST_F(UpdateDescriptorBoundOnLibrarianPort, OverTheBoundIsRefusedWhileItStreamsAndNoRequestOverTheLimitIsSent)
{
    const std::string strPointer = "moorland-live";
    const std::string strOverBound = "Update descriptor of " + std::to_string(BOUND + 1) +
                                     " bytes is over the limit of " + std::to_string(BOUND) + " bytes";
    // Each '"' of the pointer is written as two bytes in the request.
    const std::string strQuotes(BOUND / 2 + 100, '"');
    const UpdateCase aCases[] = {
        {"one byte over the bound, its pointer filling it", std::string(PointerRoom(BOUND + 1), 'p'), BOUND + 1,
         strOverBound, nullptr, false},
        {"one byte over the bound, blanks filling it", strPointer, BOUND + 1, strOverBound, nullptr, false},
        {"at the bound", strPointer, BOUND, "", "isReady", true},
        {"within the bound, its request over the librarian's limit", strQuotes, BOUND, "", "hasErrors", false},
    };
    for (std::size_t i = 0; i < std::size(aCases); ++i)
    {
        const UpdateCase& rCase = aCases[i];
        SCOPED_TRACE(rCase.szCase);
        const std::string strURL =
            "file://" + m_dir.WriteFile("page" + std::to_string(i) + ".qud", UpdateDescriptor(rCase.strPointer, rCase.nSize))
                            .string();
        const std::size_t nRequestsBefore = m_librarian.Requests().size();
        HostProgramSession host;
        StartHost(host, m_dir, "host" + std::to_string(i) + ".log");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(host.Step(std::string("embed u ") + UPDATE_MIME + " data=" + strURL), std::vector<nlohmann::json> {});
        ASSERT_EQ(host.Step("attach u 300 40"), std::vector<nlohmann::json> {});
        if (rCase.szMethod == nullptr)
        {
            ASSERT_TRUE(WaitFor([&] { return host.Log().find(rCase.strLine) != std::string::npos; })) << host.Log();
            // Refused at its first piece, the stream never completes; the page sees a descriptor
            // that never arrived.
            EXPECT_EQ(Count(host.Log(), "The stream on " + strURL + " completed"), 0u) << host.Log();
            EXPECT_EQ(host.Call("u", "isReady"), false);
            EXPECT_EQ(host.Call("u", "hasErrors"), false);
            EXPECT_EQ(host.Call("u", "shouldUpdate"), true);
            EXPECT_EQ(host.Call("u", "getProgress"), 0);
        }
        else
        {
            ASSERT_TRUE(WaitFor([&] { return host.Call("u", rCase.szMethod) == true; })) << host.Log();
            EXPECT_EQ(Count(host.Log(), "The stream on " + strURL + " completed"), 1u) << host.Log();
        }
        ASSERT_EQ(host.Step("destroy u"), std::vector<nlohmann::json> {});
        EXPECT_EQ(host.Finish(), 0) << host.Log();

        // With the program ended, whatever it sent has arrived: the status petition and its
        // forget when it was sent, nothing otherwise.
        std::vector<std::string> vecExpected;
        if (rCase.bSent)
            vecExpected = {StandInLibrarian::RequestText(*CLibrarianReq_StatusOfInstallCWProductRef::Create(
                               CCWProductRef(CKRString(rCase.strPointer)),
                               CCWConnectData(CKRString("cw.example"), 8080, CProxyCredentials()))),
                           R"({"type":"PetitionForget","token":1})"};
        EXPECT_EQ(PetitionRequests(nRequestsBefore), vecExpected);
        const std::string strLog = host.Log();
        EXPECT_EQ(Count(strLog, "is over the librarian's limit of " + std::to_string(BOUND) + " bytes; not sent"),
                  rCase.szMethod != nullptr && std::string(rCase.szMethod) == "hasErrors" ? 1u : 0u)
            << strLog;
    }
}

struct GameCase
{
    const char* szCase;
    std::size_t nSize;
    const char* szLine; // the line the page's object logs once it has dealt with the stream
    bool bStarted;      // the object went on to start the game
};

// The game object's descriptor is not read, only kept: its size alone matters.
TEST(GameDescriptorBoundOnGameClientPorts, OverTheBoundIsRefusedWhileItStreamsAndTheWindowKeepsItsLoadingText)
{
    TempDir dir;
    const std::string strRefused = "QPD stream is over the limit of " + std::to_string(BOUND) + " bytes; refusing it";
    const GameCase aCases[] = {
        {"one byte over the bound", BOUND + 1, strRefused.c_str(), false},
        {"at the bound", BOUND, "HWND: 0x", true},
    };
    for (std::size_t i = 0; i < std::size(aCases); ++i)
    {
        const GameCase& rCase = aCases[i];
        SCOPED_TRACE(rCase.szCase);
        std::string strDescriptor = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pocket id=\"p\"/>\n";
        strDescriptor.resize(rCase.nSize, ' ');
        const std::string strURL = "file://" + dir.WriteFile("page" + std::to_string(i) + ".qpd", strDescriptor).string();
        HostProgramSession host;
        StartHost(host, dir, "host" + std::to_string(i) + ".log");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(host.Step(std::string("embed g ") + GAME_MIME + " data=" + strURL), std::vector<nlohmann::json> {});
        ASSERT_EQ(host.Step("attach g 300 40"), std::vector<nlohmann::json> {});
        ASSERT_TRUE(WaitFor([&] { return host.Log().find(rCase.szLine) != std::string::npos; })) << host.Log();
        EXPECT_EQ(Count(host.Log(), "The stream on " + strURL + " completed"), rCase.bStarted ? 1u : 0u) << host.Log();
        const std::vector<nlohmann::json> vecPaint = host.Step("paint g");
        ASSERT_EQ(vecPaint.size(), 1u);
        EXPECT_EQ(vecPaint[0].value("text", ""), "Loading game.  Please wait...");
        ASSERT_EQ(host.Step("destroy g"), std::vector<nlohmann::json> {});
        EXPECT_EQ(host.Finish(), 0) << host.Log();
        // With the program ended: a refused stream never started the game.
        const std::string strLog = host.Log();
        EXPECT_EQ(Count(strLog, "HWND: 0x"), rCase.bStarted ? 1u : 0u) << strLog;
        EXPECT_EQ(Count(strLog, strRefused), rCase.bStarted ? 0u : 1u) << strLog;
    }
}

} // namespace
