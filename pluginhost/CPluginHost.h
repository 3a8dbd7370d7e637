#pragma once
// The headless plug-in host: loads a plug-in module, runs its objects on one plug-in thread, gives
// them windows that record what they paint and streams served from files and memory, and calls
// their script methods. The calls below may come from any thread: each runs its work on the
// plug-in thread, waits for it, and answers false with rStrError set when the step cannot run.
// Plug-in code may call them from the plug-in thread too (they then run at once), but not pump.

#include "krsrc/pluginkit/CCredentialPrompt.h"
#include "krsrc/pluginkit/CHostValue.h"
#include "krsrc/pluginkit/CPluginWindow.h"
#include "krsrc/pluginkit/CWindowGeometry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qph {

class CHostCore;

// How the host serves a URL a plug-in object opens.
struct CStreamSource
{
    std::string m_strData;
    // Bytes per data event; 0 sends the data whole. Never more than the stream's buffer size.
    std::size_t m_nPieceSize = 0;
    // The total length the stream announces; empty announces the data's size, 0 an unknown length.
    std::optional<std::uint64_t> m_nAnnouncedLength;
    // The open fails: "failed to open" instead of "opened", no data.
    bool m_bFailOpen = false;
};

// One drawing of a window's painter, in order.
struct CPaintRecord
{
    enum Kind
    {
        PAINT_FILL = 0,
        PAINT_TEXT,
    };
    Kind m_eKind = PAINT_FILL;
    std::string m_strText; // the text drawn
    qpk::CWindowRect m_rect;
    std::int32_t m_nFontHeight = 0; // of the text
    std::int32_t m_nFontWeight = 0;
};

using CParamList = std::vector<std::pair<std::string, std::string>>;

class CPluginHost
{
public:
    // Headless painting's fixed metrics: every character is half the font height wide, and every
    // line as high as the font.
    static constexpr std::int32_t DEFAULT_FONT_HEIGHT = 16;

    // Starts the plug-in thread. When it cannot be made, every step fails with getStartError.
    CPluginHost();
    // Destroys the instances left, unloads the module and stops the plug-in thread. The module
    // itself stays mapped until the process ends.
    ~CPluginHost();
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // Maps the module (it stays mapped until the process ends) and runs its start-up. Refuses a
    // library without the module entry point or with another interface version. A path without a
    // slash names a file in the current folder.
    bool load(const std::string& strPath, std::string& rStrError);
    // Destroys the instances left, then runs the module's clean-up; a later load starts it again.
    bool unload(std::string& rStrError);
    bool isLoaded() const;

    // The prompt the module gets for proxy credentials, now and on every later load; by default
    // none, and the module answers as a user who cancels.
    void setCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spPrompt);

    // Serves this URL from the source to every later stream on it. A file:// URL without a source
    // is served whole from its file; any other URL opens no stream.
    void addSource(const std::string& strUrl, CStreamSource source);

    // A new instance under an id of the caller's choosing: its plug-in object for the MIME type
    // with the page parameters (text values).
    bool hasInstance(const std::string& strId) const;
    bool embed(const std::string& strId, const std::string& strMimeType, const CParamList& params,
               std::string& rStrError);
    bool attach(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError);
    bool resize(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError);
    bool detach(const std::string& strId, std::string& rStrError);
    // Calls a method of the instance's root scripting object; a failed method gives its error.
    bool call(const std::string& strId, const std::string& strMethod, const qpk::CHostValueList& args,
              qpk::CHostValue& rResult, std::string& rStrError);
    // Sends the instance's window a refresh now, as the window system would.
    bool paint(const std::string& strId, std::string& rStrError);
    bool destroy(const std::string& strId, std::string& rStrError);

    // What the instance's window painted since it was attached; empty without a window.
    std::vector<CPaintRecord> getPaintRecords(const std::string& strId) const;
    // The last text painted in the instance's window; false when none was.
    bool getLastPaintedText(const std::string& strId, CPaintRecord& rRecord) const;
    // The instance's window while it is attached, e.g. to invalidate it from another thread.
    std::shared_ptr<qpk::CPluginWindow> getWindow(const std::string& strId) const;

    // Lets the plug-in thread run for the time given, then until it has nothing left to run.
    void pump(std::chrono::milliseconds duration);
    // Lets the plug-in thread run until the condition (checked on the caller's thread whenever the
    // plug-in thread has nothing left to run) holds; false when the bound passed first.
    bool pumpUntil(const std::function<bool()>& fnCondition, std::chrono::milliseconds bound);
    // Runs the function on the plug-in thread and waits for it.
    void runOnPluginThread(const std::function<void()>& fnTask);
    std::thread::id getPluginThreadId() const;
    // Why the plug-in thread could not be made; empty when it runs.
    const std::string& getStartError() const;

private:
    std::shared_ptr<CHostCore> m_spCore;
};

} // namespace qph
