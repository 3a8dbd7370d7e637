#pragma once
// Puts the stand-in game client (tests/support/gameclient) where the toolkit looks for the game
// client, writes its script and reads what it received. The program path comes from the build
// (QM_GAME_CLIENT_PROGRAM); the script and transcripts live in HOME, as the stand-in reads them.

#include "krcommon/kr_fs.h"
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class GameClientStandIn
{
public:
    // Installs the stand-in beside the running program (the toolkit's program folder) and
    // removes earlier scripts and transcripts; without a script the stand-in only announces
    // itself and waits for quit.
    explicit GameClientStandIn(const std::string& strProgram)
    {
        CKRString strDir;
        CQuillmoorToolkit::GetExecutableDir(strDir);
        m_pathLink = std::filesystem::path(strDir.ToStdString()) / "quillmoor_game_client";
        std::error_code ec;
        std::filesystem::remove(m_pathLink, ec);
        std::filesystem::create_symlink(strProgram, m_pathLink);
        // What earlier stand-ins of this test program wrote.
        for (const auto& entry : std::filesystem::directory_iterator(Home(), ec))
        {
            const std::string strName = entry.path().filename().string();
            if (strName.rfind("game_client", 0) == 0)
                std::filesystem::remove(entry.path(), ec);
        }
    }
    ~GameClientStandIn()
    {
        std::error_code ec;
        std::filesystem::remove(m_pathLink, ec);
    }

    static std::filesystem::path Home() { return std::filesystem::path(std::getenv("HOME")); }

    // The script every stand-in of this test follows, one step a line; with a port, only the
    // stand-in at that port.
    static void SetScript(const std::string& strScript, int nPort = 0)
    {
        const std::string strName = nPort != 0 ? "game_client_" + std::to_string(nPort) + ".script" : "game_client.script";
        std::ofstream(Home() / strName) << strScript;
    }

    // The messages the stand-in at this port has received so far, one per line.
    static std::vector<std::string> Transcript(int nPort)
    {
        std::ifstream file(Home() / ("game_client_" + std::to_string(nPort) + ".transcript"));
        std::vector<std::string> vecLines;
        for (std::string strLine; std::getline(file, strLine);)
            vecLines.push_back(strLine);
        return vecLines;
    }
    // Waits until the stand-in at this port has received a message containing strPart, and
    // answers how many it has received with it.
    static std::size_t WaitForMessage(int nPort, const std::string& strPart, std::size_t nCount = 1)
    {
        std::size_t nFound = 0;
        WaitFor([&] {
            nFound = 0;
            for (const std::string& strLine : Transcript(nPort))
                nFound += strLine.find(strPart) != std::string::npos ? 1 : 0;
            return nFound >= nCount;
        });
        return nFound;
    }

private:
    std::filesystem::path m_pathLink;
};
