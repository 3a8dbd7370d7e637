// A plug-in module for the host's tests: every object records the events it gets as lines of
// text, paints its "text" parameter on each refresh, and offers script methods that open
// streams, invalidate its window from a thread of its own and ask the host's credential prompt.
// Its kit log back end keeps every line, so tests see the host's own events.

#include "krsrc/pluginkit/CModuleInterface.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Kit log back end handed to the host through m_pLogBackEnd; it keeps each trace, info and warn
// line as "LEVEL source: message" and drops the file, line and function arguments, and the
// "kitLog" script method hands the kept lines back to the caller.
class CRecordingBackEnd : public qpk::CLogBackEnd
{
public:
    // Nothing to open or close: the lines live only in memory, in s_backEnd.
    void startLogging() override {}
    void stopLogging() override {}
    void writeTrace(const char* szSource, const char* szMessage, const char*, int, const char*) override
    {
        add("TRACE", szSource, szMessage);
    }
    void writeInfo(const char* szSource, const char* szMessage, const char*, int, const char*) override
    {
        add("INFO", szSource, szMessage);
    }
    void writeWarn(const char* szSource, const char* szMessage, const char*, int, const char*) override
    {
        add("WARN", szSource, szMessage);
    }
    // Copies under the lock, so the caller gets a snapshot it can hold while other threads go on
    // adding lines.
    qpk::CHostValueList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        qpk::CHostValueList vecLines;
        for (const std::string& strLine : m_vecLines)
            vecLines.emplace_back(strLine);
        return vecLines;
    }

private:
    // ("INFO", "host", "loaded") becomes "INFO host: loaded"; source and message are appended as C
    // strings, so both must be non-null.
    void add(const char* szLevel, const char* szSource, const char* szMessage)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecLines.push_back(std::string(szLevel) + " " + szSource + ": " + szMessage);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecLines;
};

// Module-wide state shared by every object the module makes; the counters are bumped by the
// start-up and clean-up hooks and read back by the "loads" method.
CRecordingBackEnd s_backEnd;
std::atomic<int> s_nStartUps {0};
std::atomic<int> s_nCleanUps {0};
// s_spPrompt is set by the host through m_pfSetCredentialPrompt and read by prompt(), both under
// this mutex.
std::mutex s_mutexPrompt;
std::shared_ptr<qpk::CCredentialPrompt> s_spPrompt;

// The word a recorded line uses for an event; any type not listed here is recorded as "other".
std::string EventName(qpk::EEventType eType)
{
    switch (eType)
    {
    case qpk::EVENT_ATTACHED: return "attached";
    case qpk::EVENT_DETACHED: return "detached";
    case qpk::EVENT_RESIZED: return "resized";
    case qpk::EVENT_REFRESH: return "refresh";
    case qpk::EVENT_STREAM_CREATED: return "created";
    case qpk::EVENT_STREAM_DESTROYED: return "destroyed";
    case qpk::EVENT_STREAM_FAILED_TO_OPEN: return "failed";
    case qpk::EVENT_STREAM_OPENED: return "opened";
    case qpk::EVENT_STREAM_DATA_ARRIVED: return "data";
    case qpk::EVENT_STREAM_COMPLETED: return "completed";
    default: return "other";
    }
}

// ATTACHED and DETACHED are mapped for both the window and the stream handler; each handler
// prefixes its own word ("window" or "stream"), so a recorded line shows which one ran.
class CRecordingPlugin : public qpk::CPluginObject
{
public:
    // The constructing thread is taken as the plug-in thread that note() compares against.
    CRecordingPlugin() : m_idThread(std::this_thread::get_id())
    {
        for (qpk::EEventType eType : {qpk::EVENT_ATTACHED, qpk::EVENT_DETACHED, qpk::EVENT_RESIZED, qpk::EVENT_REFRESH})
            mapEvent(eType, &CRecordingPlugin::onWindow);
        for (qpk::EEventType eType : {qpk::EVENT_ATTACHED, qpk::EVENT_DETACHED, qpk::EVENT_STREAM_CREATED,
                                      qpk::EVENT_STREAM_DESTROYED, qpk::EVENT_STREAM_FAILED_TO_OPEN,
                                      qpk::EVENT_STREAM_OPENED, qpk::EVENT_STREAM_DATA_ARRIVED,
                                      qpk::EVENT_STREAM_COMPLETED})
            mapEvent(eType, &CRecordingPlugin::onStream);
    }

    // m_vecEvents is what "events" returns; m_spStream holds the latest stream from "open",
    // dropping any earlier one; m_wpWindow is weak so the object never keeps its window alive.
    qpk::CHostValueList m_vecEvents;
    std::shared_ptr<qpk::CBrowserStream> m_spStream;
    std::weak_ptr<qpk::CPluginWindow> m_wpWindow;

protected:
    std::shared_ptr<qpk::CScriptObject> createScriptObject() override;

private:
    // A refresh handled on another thread, for example, is recorded as "window refresh
    // off-thread".
    void note(const std::string& strLine)
    {
        // Anything off the plug-in thread (where the object was made) is marked.
        m_vecEvents.emplace_back(std::this_thread::get_id() == m_idThread ? strLine : strLine + " off-thread");
    }

    // A resize records its new size, such as "resized 300x40", and returns without painting; every
    // other window event records "window <name>", and a refresh also paints; each event answers
    // true.
    bool onWindow(const qpk::CPluginEvent& event, qpk::CPluginWindow& window)
    {
        // Kept so invalidateFromThread can reach the window later; the cast is needed because
        // shared_from_this yields the base type.
        if (event.m_eType == qpk::EVENT_ATTACHED)
            m_wpWindow = std::static_pointer_cast<qpk::CPluginWindow>(window.shared_from_this());
        if (event.m_eType == qpk::EVENT_RESIZED)
        {
            note("resized " + std::to_string(window.getWidth()) + "x" + std::to_string(window.getHeight()));
            return true;
        }
        note("window " + EventName(event.m_eType));
        if (event.m_eType == qpk::EVENT_REFRESH)
            paint(window);
        return true;
    }

    // Paints nothing unless the "text" parameter converts to text and beginPaint succeeds; it
    // clears the whole window, then draws the text at (10, 10), measured against the width less
    // 20, with its right and bottom edges at 10 plus the measured size.
    void paint(qpk::CPluginWindow& window)
    {
        std::string strText;
        std::string strError;
        if (!getParam("text").toText(strText, strError))
            return;
        std::unique_ptr<qpk::CWindowPainter> spPainter = window.createPainter();
        if (!spPainter->beginPaint())
            return;
        spPainter->selectFont(spPainter->createFont(20, qpk::CWindowPainter::FONT_WEIGHT_BOLD));
        spPainter->fillRect(qpk::CWindowRect {0, 0, window.getWidth(), window.getHeight()});
        qpk::CWindowSize size;
        spPainter->measureText(strText, window.getWidth() - 20, size);
        spPainter->drawText(strText, qpk::CWindowRect {10, 10, 10 + size.m_nWidth, 10 + size.m_nHeight});
        spPainter->endPaint();
    }

    // Lines look like "created mem:d seekable buffer 0", "opened 0" or "data 2 'cd' of 0"; the
    // data text is built from exactly m_nLength bytes at m_pData, so it needs no terminator.
    bool onStream(const qpk::CPluginEvent& event, qpk::CBrowserStream& stream)
    {
        std::string strLine = EventName(event.m_eType);
        if (event.m_eType == qpk::EVENT_ATTACHED || event.m_eType == qpk::EVENT_DETACHED)
            strLine = "stream " + strLine;
        if (event.m_eType == qpk::EVENT_STREAM_CREATED)
            strLine += " " + stream.getUrl() + (stream.isCached() ? " cached" : "") +
                       (stream.isSeekable() ? " seekable" : "") + " buffer " + std::to_string(stream.getBufferSize());
        if (event.m_eType == qpk::EVENT_STREAM_OPENED)
            strLine += " " + std::to_string(stream.getLength());
        if (event.m_eType == qpk::EVENT_STREAM_DATA_ARRIVED)
            strLine += " " + std::to_string(event.m_nPosition) + " '" + std::string(event.m_pData, event.m_nLength) +
                       "' of " + std::to_string(stream.getLength());
        note(strLine);
        return true;
    }

    const std::thread::id m_idThread;
};

// Holds only a weak pointer, so the script object never keeps its plug-in alive; each method that
// needs the plug-in locks it first and gives an empty value or false once it is gone.
class CRecordingScript : public qpk::CScriptObject
{
public:
    explicit CRecordingScript(std::weak_ptr<CRecordingPlugin> wpPlugin) : m_wpPlugin(std::move(wpPlugin))
    {
        // Returns a copy of the events recorded up to this call.
        registerRawMethod("events", [this](const qpk::CHostValueList&) {
            auto spPlugin = m_wpPlugin.lock();
            return spPlugin ? qpk::CHostValue::List(spPlugin->m_vecEvents) : qpk::CHostValue();
        });
        // Always throws, so the call reaches the host as an exception instead of a result.
        registerRawMethod("throw", [](const qpk::CHostValueList&) -> qpk::CHostValue {
            throw std::runtime_error("broken");
        });
        // Typed methods take their arguments converted by the kit; a call with the wrong count is
        // refused before the method runs.
        registerMethod("open", &CRecordingScript::open);
        registerMethod("closeStream", &CRecordingScript::closeStream);
        registerMethod("invalidateFromThread", &CRecordingScript::invalidateFromThread);
        registerMethod("prompt", &CRecordingScript::prompt);
        // These two read module-wide statics, so they answer whether or not the plug-in object
        // still exists.
        registerRawMethod("kitLog", [](const qpk::CHostValueList&) { return qpk::CHostValue::List(s_backEnd.lines()); });
        registerRawMethod("loads", [](const qpk::CHostValueList&) {
            return qpk::CHostValue::List({qpk::CHostValue(s_nStartUps.load()), qpk::CHostValue(s_nCleanUps.load())});
        });
    }

private:
    // Replaces any stream held before; true only when the host handed back a stream.
    bool open(std::string strUrl, bool bCache, bool bSeekable, std::uint32_t nBufferSize)
    {
        auto spPlugin = m_wpPlugin.lock();
        if (!spPlugin)
            return false;
        spPlugin->m_spStream = spPlugin->getHost()->openStream(strUrl, spPlugin, bCache, bSeekable, nBufferSize);
        return spPlugin->m_spStream != nullptr;
    }

    // Does nothing when the plug-in is gone or no stream was opened.
    void closeStream()
    {
        if (auto spPlugin = m_wpPlugin.lock(); spPlugin && spPlugin->m_spStream)
            spPlugin->m_spStream->close();
    }

    // Invalidates the window from a thread of the module's own, as a receive thread would.
    bool invalidateFromThread()
    {
        // The lambda's copy of spWindow keeps the window alive on the new thread, and join makes
        // the call wait until the invalidate has run there.
        auto spPlugin = m_wpPlugin.lock();
        std::shared_ptr<qpk::CPluginWindow> spWindow = spPlugin ? spPlugin->m_wpWindow.lock() : nullptr;
        if (!spWindow)
            return false;
        std::thread thread([spWindow] { spWindow->invalidate(); });
        thread.join();
        return true;
    }

    // The prompt is copied under the lock and called outside it, so a prompt that waits on its
    // user does not hold the mutex against the host setting a new one; the answer reads "result
    // user password", or "no prompt" before the host has set one.
    std::string prompt(std::string strMessage)
    {
        std::shared_ptr<qpk::CCredentialPrompt> spPrompt;
        {
            std::lock_guard<std::mutex> lock(s_mutexPrompt);
            spPrompt = s_spPrompt;
        }
        if (!spPrompt)
            return "no prompt";
        std::string strUser;
        std::string strPassword;
        const std::uint32_t nResult = spPrompt->prompt(strMessage, strUser, strPassword);
        return std::to_string(nResult) + " " + strUser + " " + strPassword;
    }

    std::weak_ptr<CRecordingPlugin> m_wpPlugin;
};

// Needs the plug-in owned by a shared_ptr, which m_pfCreatePlugin provides; the cast turns the
// base pointer back into the derived type CRecordingScript holds.
std::shared_ptr<qpk::CScriptObject> CRecordingPlugin::createScriptObject()
{
    return std::make_shared<CRecordingScript>(std::static_pointer_cast<CRecordingPlugin>(shared_from_this()));
}

// Every mimetype gets a CRecordingPlugin, because the creator ignores its string argument.
qpk::CModuleInterface MakeInterface()
{
    qpk::CModuleInterface record;
    record.m_nInterfaceVersion = qpk::MODULE_INTERFACE_VERSION;
    record.m_pfStartUp = [] { ++s_nStartUps; };
    record.m_pfCleanUp = [] { ++s_nCleanUps; };
    record.m_pfCreatePlugin = [](const std::string&) -> std::shared_ptr<qpk::CPluginObject> {
        return std::make_shared<CRecordingPlugin>();
    };
    record.m_pLogBackEnd = &s_backEnd;
    record.m_pfSetCredentialPrompt = [](std::shared_ptr<qpk::CCredentialPrompt> spPrompt) {
        std::lock_guard<std::mutex> lock(s_mutexPrompt);
        s_spPrompt = std::move(spPrompt);
    };
    return record;
}

} // namespace

// The symbol the host looks up; the record is built once on the first call and its address stays
// valid while the library is loaded.
extern "C" const qpk::CModuleInterface* QuillmoorPluginModuleInterface()
{
    static const qpk::CModuleInterface s_record = MakeInterface();
    return &s_record;
}
