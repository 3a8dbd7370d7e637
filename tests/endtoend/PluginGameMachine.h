#pragma once
// The player's machine with the stand-in game client beside the host program, for the game
// object as a page sees it: the plug-in starts the client, which runs the pocket the page's
// descriptor names on the product the real librarian installed, with the test extension from the
// product's "Bin" layer. Each client writes what it receives to a transcript in the home folder.
// Suites that use it end in "OnLibrarianAndGameClientPorts".

#include "PlayerMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class PluginGameMachine : public PlayerMachine
{
protected:
    static constexpr const char* GAME_MIME = "application/x-quillmoor-game";
    static constexpr const char* GAME_CLIENT_NAME = "quillmoor_game_client";
    static constexpr const char* STARTED = "Game started.";

    void SetUp() override
    {
        PlayerMachine::SetUp();
        if (HasFatalFailure())
            return;
        PlaceProgram(QM_GAME_CLIENT_PROGRAM, GameClientPath());
        // The stand-in runs the pocket of the descriptor it is sent.
        std::ofstream(HomeDir() / "game_client.script") << "pocket\n";
    }
    void TearDown() override
    {
        // A client left by a failed test goes by its process id.
        const pid_t pid = ProgramPid(GameClientPath());
        if (pid > 0)
            ::kill(pid, SIGKILL);
        PlayerMachine::TearDown();
    }

    std::filesystem::path GameClientPath() const { return BinDir() / GAME_CLIENT_NAME; }
    static MadeLayer BinLayer() { return ContentMaker::ExtensionLayer(QM_TEST_EXTENSION); }

    // Installs the pointer's product through an update object of the page.
    static void Install(HostProgramSession& rHost, const std::string& strURL)
    {
        EmbedUpdate(rHost, "install", strURL);
        ASSERT_EQ(rHost.Call("install", "startUpdating"), true);
        ASSERT_TRUE(WaitForInstallEnd(rHost, "install")) << rHost.Log();
        ASSERT_EQ(rHost.Call("install", "hasFinished"), true) << rHost.Log();
        ASSERT_EQ(rHost.Step("destroy install"), std::vector<nlohmann::json> {});
    }

    // A pocket descriptor for a playable of the product's release, with a server part (so
    // the pocket runs its server on a local address), as the page's file holds it.
    static std::string GameDescriptor(const std::string& strProduct, const std::string& strPlayable)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pocket id=\"" + strProduct +
               "-pocket\">\n  <product name=\"" + strProduct + "\" release=\"" + RELEASE +
               "\"/>\n  <playable owner=\"tk\" type=\"standard\" name=\"" + strPlayable +
               "\" version=\"1.0\"/>\n  <options locale=\"en\"/>\n  <server/>\n</pocket>\n";
    }
    // Embeds a game object for the descriptor and gives it its window, as a page does.
    void EmbedGame(HostProgramSession& rHost, const std::string& strId, const std::string& strDescriptor, int nWidth,
                   int nHeight) const
    {
        const std::string strURL = "file://" + m_dir.WriteFile("page/" + strId + ".qpd", strDescriptor).string();
        ASSERT_EQ(rHost.Step("embed " + strId + " " + GAME_MIME + " data=" + strURL), std::vector<nlohmann::json> {});
        ASSERT_EQ(rHost.Step("attach " + strId + " " + std::to_string(nWidth) + " " + std::to_string(nHeight)),
                  std::vector<nlohmann::json> {});
    }
    // Waits until the object's window paints the text.
    static bool WaitForPaint(HostProgramSession& rHost, const std::string& strId, const std::string& strText)
    {
        return WaitFor([&] {
            const std::vector<nlohmann::json> vecLines = rHost.Step("paint " + strId);
            return vecLines.size() == 1 && vecLines[0].value("text", "") == strText;
        });
    }

    // What each stand-in has received, one transcript a client, in the order the plug-in gave
    // them their ports.
    std::vector<std::vector<std::string>> Transcripts() const
    {
        std::vector<std::filesystem::path> vecFiles;
        for (const auto& entry : std::filesystem::directory_iterator(HomeDir()))
        {
            const std::string strName = entry.path().filename().string();
            if (strName.starts_with("game_client_") && strName.ends_with(".transcript"))
                vecFiles.push_back(entry.path());
        }
        std::sort(vecFiles.begin(), vecFiles.end());
        std::vector<std::vector<std::string>> vecTranscripts;
        for (const std::filesystem::path& path : vecFiles)
        {
            std::ifstream file(path);
            vecTranscripts.emplace_back();
            for (std::string strLine; std::getline(file, strLine);)
                vecTranscripts.back().push_back(strLine);
        }
        return vecTranscripts;
    }
    // Waits until the client of that turn has received the message.
    bool WaitForMessage(std::size_t nClient, const std::string& strMessage) const
    {
        return WaitFor([&] {
            const std::vector<std::vector<std::string>> vecTranscripts = Transcripts();
            return vecTranscripts.size() > nClient &&
                   std::find(vecTranscripts[nClient].begin(), vecTranscripts[nClient].end(), strMessage) !=
                       vecTranscripts[nClient].end();
        });
    }
};
