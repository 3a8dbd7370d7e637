#pragma once
// The stand-in game client's pocket: made from the pocket descriptor of a start_pocket message
// on an operation queue of its own, its server started and then its client, with the window
// size, full-screen flag and render parent the plug-in sent. The installed content and the
// extension in its layers are the ones the descriptor names.

#include "krcommon/CRefPtr.h"
#include "quillmoor/pocket/CPocket.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class CQuillmoorOperationQueue;

class CStandInPocket
{
public:
    // The game-client fail codes the stand-in reports, by the step that failed.
    static constexpr std::int32_t FAIL_NONE = 0;
    static constexpr std::int32_t FAIL_UNKNOWN = 1;     // no operation queue
    static constexpr std::int32_t FAIL_PARSE_XML = 2;   // the descriptor is not read
    static constexpr std::int32_t FAIL_FILE_OPEN = 3;   // no pocket from it: content or extension
    static constexpr std::int32_t FAIL_COMMUNICATE = 7; // start_pocket is not what the plug-in sends
    static constexpr std::int32_t FAIL_INIT_CLIENT_MODULE = 14;
    static constexpr std::int32_t FAIL_INIT_SERVER_MODULE = 16;

    CStandInPocket() = default;
    ~CStandInPocket();
    CStandInPocket(const CStandInPocket&) = delete;
    CStandInPocket& operator=(const CStandInPocket&) = delete;

    // Runs the pocket a start_pocket message describes; its descriptor is written to pathQpd
    // first, since the reader reads files. FAIL_NONE once the client runs, else the code of
    // the step that failed (told on standard error).
    std::int32_t Start(const std::string& strStartPocket, const std::filesystem::path& pathQpd);
    // Stops the client and the server and lets the pocket go; nothing when none runs.
    void Stop();

private:
    std::shared_ptr<CQuillmoorOperationQueue> m_spQueue;
    CRefPtr<CPocket> m_spPocket;
};
