/*
 * Test doubles for the host side of the plug-in kit. The browser host keeps each CFakeStream it
 * opens, so a test can later push data events through it to the object's sink. The window hands
 * out painters that append to the window's own paint log, so moves and paint calls read as one
 * sequence. The log back end and the credential prompt keep their state under a mutex, and the
 * prompt can block the thread that asks. Public fields let tests set behaviour and read results
 * directly.
 */
#pragma once
// A host for plug-in objects inside a test: a browser host, streams, a window and a painter
// that run every call on the test thread and record what the object asked of them.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CCredentialPrompt.h"
#include "krsrc/pluginkit/CLogBackEnd.h"
#include "krsrc/pluginkit/CPluginObject.h"
#include "krsrc/pluginkit/CPluginWindow.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFakeStream : public qpk::CBrowserStream
{
public:
    // The sink is held only weakly, so once the object's last owner lets it go, Send returns false
    // instead of keeping the sink alive.
    CFakeStream(std::string strUrl, const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache, bool bSeekable,
                std::size_t nBufferSize)
        : m_strUrl(std::move(strUrl)), m_wpSink(spSink), m_bCache(bCache), m_bSeekable(bSeekable),
          m_nBufferSize(nBufferSize)
    {
    }

    std::string getUrl() const override { return m_strUrl; }
    std::uint64_t getLength() const override { return m_nLength; }
    bool isCached() const override { return m_bCache; }
    bool isSeekable() const override { return m_bSeekable; }
    std::size_t getBufferSize() const override { return m_nBufferSize; }
    // Closing only sets the flag; from then on Send delivers nothing.
    void close() override { m_bClosed = true; }

    // Sends an event to the sink as a host would; false when the sink is gone or did not handle it.
    bool Send(const qpk::CPluginEvent& event)
    {
        std::shared_ptr<qpk::CEventSink> spSink = m_wpSink.lock();
        // The sink must still be alive and the stream open before the event reaches the sink.
        return spSink && !m_bClosed && spSink->handleEvent(event, *this);
    }
    bool SendData(const std::string& strPiece, std::uint64_t nPosition)
    {
        qpk::CPluginEvent event;
        event.m_eType = qpk::EVENT_STREAM_DATA_ARRIVED;
        // The event points into the caller's string, so the piece must live until Send returns.
        // The position is the piece's offset within the stream.
        event.m_pData = strPiece.data();
        event.m_nLength = strPiece.size();
        event.m_nPosition = nPosition;
        return Send(event);
    }

    // Set by the test; getLength reports it.
    std::uint64_t m_nLength = 0;
    bool m_bClosed = false;

private:
    std::string m_strUrl;
    std::weak_ptr<qpk::CEventSink> m_wpSink;
    bool m_bCache;
    bool m_bSeekable;
    std::size_t m_nBufferSize;
};

class CFakeBrowserHost : public qpk::CBrowserHost
{
public:
    std::shared_ptr<qpk::CBrowserStream> openStream(const std::string& strUrl,
                                                    const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache,
                                                    bool bSeekable, std::size_t nBufferSize) override
    {
        // A refusal returns a null stream and records nothing.
        if (m_bRefuseStreams)
            return {};
        auto spStream = std::make_shared<CFakeStream>(strUrl, spSink, bCache, bSeekable, nBufferSize);
        // Streams are kept in the order opened, and this keeps each one alive after the object
        // drops it.
        m_vecStreams.push_back(spStream);
        return spStream;
    }

    void freeRetainedObjects() override
    {
        // Counts calls and then runs the test's hook, if one is set.
        ++m_nFreeCalls;
        if (m_fnOnFree)
            m_fnOnFree();
    }

    bool m_bRefuseStreams = false;
    std::vector<std::shared_ptr<CFakeStream>> m_vecStreams;
    int m_nFreeCalls = 0;
    std::function<void()> m_fnOnFree;
};

// Records each call as a line of text, e.g. "fill 0 0 640 480".
class CFakePainter : public qpk::CWindowPainter
{
public:
    // Every letter is 10 pixels wide and a line as high as the font.
    static constexpr std::int32_t LETTER_WIDTH = 10;

    // The log belongs to the caller (for a window's painter, the window's paint log), so the
    // painter must not outlive it.
    explicit CFakePainter(std::vector<std::string>& rLog) : m_rLog(rLog) {}

    // The call is logged even when it is made to fail.
    bool beginPaint() override { return Note("begin", m_bFailBegin); }
    void endPaint() override { Note("end", false); }
    std::shared_ptr<qpk::CPainterFont> createFont(std::int32_t nHeight, std::int32_t nWeight) override
    {
        Note("font " + std::to_string(nHeight) + " " + std::to_string(nWeight), false);
        // Sets the line height that measureText uses; it is 16 until a font is made.
        m_nFontHeight = nHeight;
        return std::make_shared<qpk::CPainterFont>();
    }
    bool selectFont(const std::shared_ptr<qpk::CPainterFont>&) override { return Note("select", false); }
    void fillRect(const qpk::CWindowRect& rect) override { Note("fill " + Text(rect), false); }
    bool measureText(const std::string& strText, std::int32_t nWidth, qpk::CWindowSize& rSize) override
    {
        const std::int32_t nTextWidth = static_cast<std::int32_t>(strText.size()) * LETTER_WIDTH;
        // Width wraps into lines, rounding up: "hello world" (110 px) in a width of 50 gives 3
        // lines, width 50 and, at the default font, height 48. A width of zero or less gives one
        // line, and empty text still gets one line of height.
        const std::int32_t nLines = nWidth > 0 ? (nTextWidth + nWidth - 1) / nWidth : 1;
        rSize.m_nWidth = nTextWidth < nWidth ? nTextWidth : nWidth;
        rSize.m_nHeight = (nLines > 0 ? nLines : 1) * m_nFontHeight;
        return Note("measure " + strText, false);
    }
    bool drawText(const std::string& strText, const qpk::CWindowRect& rect) override
    {
        return Note("draw " + strText + " at " + Text(rect), false);
    }

    bool m_bFailBegin = false;

private:
    static std::string Text(const qpk::CWindowRect& rect)
    {
        // Written as "left top right bottom".
        return std::to_string(rect.m_nLeft) + " " + std::to_string(rect.m_nTop) + " " + std::to_string(rect.m_nRight) +
               " " + std::to_string(rect.m_nBottom);
    }
    bool Note(const std::string& strLine, bool bFail)
    {
        m_rLog.push_back(strLine);
        return !bFail;
    }

    std::vector<std::string>& m_rLog;
    std::int32_t m_nFontHeight = 16;
};

class CFakeWindow : public qpk::CPluginWindow
{
public:
    CFakeWindow(std::int32_t nWidth, std::int32_t nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {}

    std::uint32_t getHandle() const override { return m_nHandle; }
    std::int32_t getWidth() const override { return m_nWidth; }
    std::int32_t getHeight() const override { return m_nHeight; }
    void invalidate() override { ++m_nInvalidations; }
    std::string getClassName() const override { return m_strClassName; }
    std::uint32_t getParentHandle() const override { return m_nParentHandle; }
    std::uint32_t getDesktopHandle() const override { return 1; }
    bool getScreenRect(qpk::CWindowRect& rRect) const override
    {
        rRect = m_rectScreen;
        return true;
    }
    // Leaves the point unchanged and succeeds.
    bool screenToClient(std::uint32_t, qpk::CWindowPoint&) const override { return true; }
    bool move(std::int32_t nX, std::int32_t nY, std::int32_t nWidth, std::int32_t nHeight, bool) override
    {
        // The move goes into the paint log only; the width and height this window reports stay the
        // same.
        m_vecPaintLog.push_back("move " + std::to_string(nX) + " " + std::to_string(nY) + " " + std::to_string(nWidth) +
                                " " + std::to_string(nHeight));
        return true;
    }
    std::unique_ptr<qpk::CWindowPainter> createPainter() override
    {
        // Each painter appends to this window's paint log.
        return std::make_unique<CFakePainter>(m_vecPaintLog);
    }

    // Sends a window event to the object as a host would.
    bool Send(qpk::CPluginObject& rObject, qpk::EEventType eType)
    {
        qpk::CPluginEvent event;
        event.m_eType = eType;
        // Only the event type is set; the other fields keep their defaults.
        return rObject.handleEvent(event, *this);
    }

    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    std::uint32_t m_nHandle = 0x1234;
    std::uint32_t m_nParentHandle = 2;
    std::string m_strClassName = "QuillmoorTestWindow";
    qpk::CWindowRect m_rectScreen;
    // Atomic so invalidate may be called from another thread while a test reads the count.
    std::atomic<int> m_nInvalidations {0};
    std::vector<std::string> m_vecPaintLog;
};

// A kit log back end that keeps every call as a line: "start", "stop", "INFO src: msg (fn)".
class CRecordingLogBackEnd : public qpk::CLogBackEnd
{
public:
    void startLogging() override { Add("start"); }
    void stopLogging() override { Add("stop"); }
    // The file and line are dropped; each level writes only source, message and function.
    void writeTrace(const char* szSource, const char* szMessage, const char*, int, const char* szFunction) override
    {
        Add(std::string("TRACE ") + szSource + ": " + szMessage + " (" + szFunction + ")");
    }
    void writeInfo(const char* szSource, const char* szMessage, const char*, int, const char* szFunction) override
    {
        Add(std::string("INFO ") + szSource + ": " + szMessage + " (" + szFunction + ")");
    }
    void writeWarn(const char* szSource, const char* szMessage, const char*, int, const char* szFunction) override
    {
        Add(std::string("WARN ") + szSource + ": " + szMessage + " (" + szFunction + ")");
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecLines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecLines.clear();
    }

private:
    void Add(std::string strLine)
    {
        // Every change and read of the lines is made under the one mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecLines.push_back(std::move(strLine));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecLines;
};

// The host's credential prompt, answering from a script: it records each message, and may hold
// the asking thread until the test lets it go.
class CScriptedHostPrompt : public qpk::CCredentialPrompt
{
public:
    std::uint32_t prompt(const std::string& strMessage, std::string& rStrUserName, std::string& rStrPassword) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_vecMessages.push_back(strMessage);
        m_cond.notify_all();
        // Waits, with the mutex released, until Hold(false); with no hold in place it passes
        // straight through. The answer is read only after this, so an Answer set during a hold
        // applies.
        m_cond.wait(lock, [this] { return !m_bHold; });
        // Only an OK answer fills the credentials; any other answer leaves them as they were.
        if (m_uAnswer == qpk::CREDENTIAL_PROMPT_OK)
        {
            rStrUserName = m_strUserName;
            rStrPassword = m_strPassword;
        }
        return m_uAnswer;
    }

    void Answer(std::uint32_t uAnswer, std::string strUserName, std::string strPassword)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_uAnswer = uAnswer;
        m_strUserName = std::move(strUserName);
        m_strPassword = std::move(strPassword);
    }
    void Hold(bool bHold)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bHold = bHold;
        }
        // The flag changes under the lock, and the notify comes after it is released, so held
        // prompts wake and see the new value.
        m_cond.notify_all();
    }
    std::vector<std::string> Messages() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecMessages;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bHold = false;
    // Until Answer is called, every prompt returns cancelled.
    std::uint32_t m_uAnswer = qpk::CREDENTIAL_PROMPT_CANCELLED;
    std::string m_strUserName;
    std::string m_strPassword;
    std::vector<std::string> m_vecMessages;
};
