#pragma once
// The version check's scripting object: the player's version and whether it is recent enough,
// where a player version's set-up program is, and whether a release or a playable is installed,
// answered from the product files the content librarian keeps. It holds no reference to its
// plug-in object and works the same after that is gone.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include <memory>
#include <string>

class QuillmoorVersionCheckAPI : public qpk::CScriptObject
{
public:
    // The player-download server of the set-up URL.
    static constexpr const char* SZ_PLAYER_DOWNLOAD_HOST = "player-download.example.com";
    // Results of the install queries.
    static constexpr const char* SZ_INSTALLED = "INSTALLED";
    static constexpr const char* SZ_MISSING = "MISSING";
    static constexpr const char* SZ_FAILED = "FAILED";

    explicit QuillmoorVersionCheckAPI(std::shared_ptr<qpk::CBrowserHost> spHost);

    bool isPlayerVersionSupported(std::string strRequired);
    std::string getPlayerVersion();
    // The version goes into the path as given: the page names a version it wants.
    std::string getPlayerSetupURL(std::string strVersion);
    // Expects product name and release version.
    qpk::CHostValue Method_getReleaseInstallState(const qpk::CHostValueList& args);
    // Expects product name, release version (empty: the newest release) and playable name.
    qpk::CHostValue Method_getPlayableInstallState(const qpk::CHostValueList& args);

private:
    std::shared_ptr<qpk::CBrowserHost> m_spHost;
};
