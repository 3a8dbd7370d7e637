// The pocket object through the test host, up to the point where it would start a game.

#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"

#include "src/plugin/projects/QuillmoorPlayer/WindowPosition.h"
#include "support/LogCapture.h"
#include "support/PluginHostDouble.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets a new fake host, a 640x480 fake window and a log capture that collects the lines
// of the whole test.
class QuillmoorPocketTest : public testing::Test
{
protected:
    // Builds a pocket on the fake host; the default data parameter is the URL the first attach
    // asks the host to stream, as the first test shows.
    std::shared_ptr<QuillmoorPocket> Make(qpk::CPluginObject::ParamMap mapParams = {{"data", qpk::CHostValue("file:///g.qpd")}})
    {
        auto spPocket = std::make_shared<QuillmoorPocket>();
        spPocket->setHost(m_spHost);
        spPocket->setParams(std::move(mapParams));
        return spPocket;
    }
    // Only the type is set; the rest of the event keeps its default values.
    static qpk::CPluginEvent Event(qpk::EEventType eType)
    {
        qpk::CPluginEvent event;
        event.m_eType = eType;
        return event;
    }

    std::shared_ptr<CFakeBrowserHost> m_spHost = std::make_shared<CFakeBrowserHost>();
    std::shared_ptr<CFakeWindow> m_spWindow = std::make_shared<CFakeWindow>(640, 480);
    LogCapture m_capture;
};

TEST_F(QuillmoorPocketTest, TheEventMapAnswersAsDesigned)
{
    auto spPocket = Make();
    // A stream of the test's own: the table's stream events reach the pocket through it, while the
    // host records only the streams the pocket opens.
    auto spStream = std::make_shared<CFakeStream>("u", spPocket, true, false, 0);
    const struct
    {
        qpk::EEventType eType;
        bool bWindow;
        bool bHandled;
    } cases[] = {
        {qpk::EVENT_ATTACHED, true, true},          {qpk::EVENT_RESIZED, true, true},
        {qpk::EVENT_REFRESH, true, true},           {qpk::EVENT_CLIP_CHANGED, true, true},
        {qpk::EVENT_FOCUS_CHANGED, true, true},     {qpk::EVENT_MOUSE_DOWN, true, false},
        {qpk::EVENT_MOUSE_MOVE, true, false},       {qpk::EVENT_ATTACHED, false, true},
        {qpk::EVENT_DETACHED, false, true},         {qpk::EVENT_STREAM_CREATED, false, true},
        {qpk::EVENT_STREAM_DESTROYED, false, true}, {qpk::EVENT_STREAM_FAILED_TO_OPEN, false, true},
        {qpk::EVENT_STREAM_OPENED, false, true},    {qpk::EVENT_STREAM_DATA_ARRIVED, false, true},
        {qpk::EVENT_MOUSE_UP, false, false},        {qpk::EVENT_DETACHED, true, false},
        // Attached again: the stream is open already, so the size is not read.
        {qpk::EVENT_ATTACHED, true, false},
    };
    // Cases run in order on one pocket, so an answer may depend on the cases before it; a case
    // with a window goes through the fake window, the others straight to handleEvent.
    for (const auto& testCase : cases)
    {
        const bool bHandled = testCase.bWindow ? m_spWindow->Send(*spPocket, testCase.eType)
                                               : spPocket->handleEvent(Event(testCase.eType), *spStream);
        EXPECT_EQ(bHandled, testCase.bHandled) << testCase.eType << " window " << testCase.bWindow;
    }
    EXPECT_TRUE(m_capture.Has("Clip changed!"));
    EXPECT_TRUE(m_capture.Has("Focus changed!"));
    // Logged by the second attach, which finds the descriptor stream open and so returns false.
    EXPECT_TRUE(m_capture.Has("m_spBrowserStream == 0 is false"));
    // Two attaches but only one stream, since the second attach stops at that check.
    ASSERT_EQ(m_spHost->m_vecStreams.size(), 1u);
    const auto& spOpened = m_spHost->m_vecStreams[0];
    EXPECT_EQ(spOpened->getUrl(), "file:///g.qpd");
    EXPECT_TRUE(spOpened->isCached());
    EXPECT_FALSE(spOpened->isSeekable());
    // The pocket asks for a cached, non-seekable stream with a buffer of 131072 bytes.
    EXPECT_EQ(spOpened->getBufferSize(), 131072u);
    EXPECT_TRUE(m_capture.Has("Requesting QPD file from URL: file:///g.qpd"));
}

TEST_F(QuillmoorPocketTest, ADataParameterThatDoesNotConvertOpensNoStream)
{
    // An empty value and an empty list: neither converts, so the attach catches the conversion
    // error, logs it and returns false.
    for (const qpk::CHostValue& data : {qpk::CHostValue(), qpk::CHostValue::List({})})
    {
        auto spPocket = Make({{"data", data}});
        // A capture per pass, so the second pass cannot be satisfied by the first pass's line.
        LogCapture capture;
        EXPECT_FALSE(m_spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
        EXPECT_TRUE(capture.Has(std::string("Caught exception: ") + qpk::SZ_CONVERSION_ERROR)) << capture.Dump();
    }
    // With the host refusing, the attach fails and no stream is recorded.
    m_spHost->m_bRefuseStreams = true;
    EXPECT_FALSE(m_spWindow->Send(*Make(), qpk::EVENT_ATTACHED));
    EXPECT_TRUE(m_capture.Has("Creation of spBrowserStream failed"));
    EXPECT_TRUE(m_spHost->m_vecStreams.empty());
}

TEST_F(QuillmoorPocketTest, EmptyCompletionsAreRequestedAgainAtMostThreeTimes)
{
    auto spPocket = Make();
    ASSERT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
    // Runs two requests past the limit; each completion goes to the newest stream with no data
    // sent, and only the first MAX_EMPTY_QPD_REQUESTS of them open a new stream and return true.
    for (int nRequest = 1; nRequest <= QuillmoorPocket::MAX_EMPTY_QPD_REQUESTS + 2; ++nRequest)
    {
        const bool bAskedAgain = nRequest <= QuillmoorPocket::MAX_EMPTY_QPD_REQUESTS;
        EXPECT_EQ(m_spHost->m_vecStreams.back()->Send(Event(qpk::EVENT_STREAM_COMPLETED)), bAskedAgain) << nRequest;
    }
    // The first stream plus one for each repeated request.
    EXPECT_EQ(m_spHost->m_vecStreams.size(), 1u + QuillmoorPocket::MAX_EMPTY_QPD_REQUESTS);
    EXPECT_FALSE(spPocket->GetGameClientGateway());
    m_spWindow->Send(*spPocket, qpk::EVENT_REFRESH);
    // With no gateway the refresh still paints the loading text, just before the closing entry.
    EXPECT_TRUE(m_spWindow->m_vecPaintLog.back().rfind("end") == 0);
    EXPECT_NE(m_spWindow->m_vecPaintLog.end()[-2].find("draw Loading game.  Please wait..."), std::string::npos);
}

TEST_F(QuillmoorPocketTest, TheStatusTextFollowsTheStateAndNamesANonZeroFailCode)
{
    auto spPlain = Make();
    // The parameter's UTF-8 bytes come back unchanged.
    auto spWithText = Make({{"loading_text", qpk::CHostValue("Wird geladen \xe2\x80\xa6")}});
    const struct
    {
        std::int32_t nState;
        std::int32_t nFailCode;
        std::string strPlain;
        std::string strWithText;
    } cases[] = {
        {0, 0, "Loading game.  Please wait...", "Wird geladen \xe2\x80\xa6"},
        {1, 0, "Loading game.  Please wait...", "Wird geladen \xe2\x80\xa6"},
        {2, 0, "Game started.", "Game started."},
        {3, 6, "Game failed to start.\r\nError 6 : CONNECT_TO_SERVER", "Game failed to start.\r\nError 6 : CONNECT_TO_SERVER"},
        {3, 42, "Game failed to start.\r\nError 42 : Unspecified", "Game failed to start.\r\nError 42 : Unspecified"},
        {3, 17, "Game failed to start.\r\nError 17 : INIT_NOTICE_SERVER", "Game failed to start.\r\nError 17 : INIT_NOTICE_SERVER"},
        {2, 1, "Game started.\r\nError 1 : UNKNOWN", "Game started.\r\nError 1 : UNKNOWN"},
        {4, 0, "Game content is currently being updated.", "Game content is currently being updated."},
        {5, 0, "Game is in an unknown state.", "Game is in an unknown state."},
        {-1, 0, "Game is in an unknown state.", "Game is in an unknown state."},
    };
    // States 0 and 1 show the loading text, which loading_text replaces; 2, 3 and 4 have their own
    // texts, and any other state, -1 included, is unknown. A non-zero fail code adds CRLF and
    // "Error N : name" whatever the state, and a code without a name, such as 42, is shown as
    // Unspecified.
    for (const auto& testCase : cases)
    {
        EXPECT_EQ(spPlain->GetStatusText(testCase.nState, testCase.nFailCode).ToStdString(), testCase.strPlain);
        EXPECT_EQ(spWithText->GetStatusText(testCase.nState, testCase.nFailCode).ToStdString(), testCase.strWithText);
    }
}

TEST_F(QuillmoorPocketTest, TheTextIsCentredAsItFits)
{
    // The test painter: 10 pixels a letter, lines as high as the font (30).
    const std::string strLong(100, 'w');
    // First case: 29 letters make 290 pixels, so left is (640 - 290) / 2 = 175 and right 465, and
    // the 30-pixel line gives top (480 - 30) / 2 = 225. The 100 letters need 1000 pixels, more
    // than 640, so the drawing rectangle takes the full width and two lines: top (480 - 60) / 2 =
    // 210, bottom 270. In a window 20 high the 30-pixel line does not fit and starts at 0 rather
    // than at a negative top.
    const struct
    {
        std::int32_t nWidth;
        std::int32_t nHeight;
        std::string strText;
        std::string strDraw;
    } cases[] = {
        {640, 480, "Loading game.  Please wait...", "draw Loading game.  Please wait... at 175 225 465 255"},
        {640, 480, strLong, "draw " + strLong + " at 0 210 640 270"},       // wrapped: centred vertically
        {100, 20, "Short text", "draw Short text at 0 0 100 30"},            // larger than the window
    };
    for (const auto& testCase : cases)
    {
        auto spPocket = Make({{"loading_text", qpk::CHostValue(testCase.strText)}});
        auto spWindow = std::make_shared<CFakeWindow>(testCase.nWidth, testCase.nHeight);
        EXPECT_TRUE(spWindow->Send(*spPocket, qpk::EVENT_REFRESH));
        // A paint creates the font before it begins, then fills the whole window, measures the
        // text and draws it in the rectangle found from that measure.
        const std::vector<std::string> vecExpected = {
            "font 30 400", "begin", "select",
            "fill 0 0 " + std::to_string(testCase.nWidth) + " " + std::to_string(testCase.nHeight),
            "measure " + testCase.strText, testCase.strDraw, "end"};
        EXPECT_EQ(spWindow->m_vecPaintLog, vecExpected);
    }
    EXPECT_TRUE(m_capture.Has("Refreshing window"));
}

TEST_F(QuillmoorPocketTest, APaintThatCannotStartDrawsNothing)
{
    auto spPocket = Make();
    // A window handle of 0 stops the paint after the font is made: nothing is begun, filled or
    // drawn, and the failure is only logged.
    m_spWindow->m_nHandle = 0;
    EXPECT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_REFRESH)); // a refresh is always handled
    EXPECT_TRUE(m_capture.Has("nWindowHandle is NULL"));
    EXPECT_TRUE(m_capture.Has("Call PaintStatusText(pWindow) failed"));
    EXPECT_EQ(m_spWindow->m_vecPaintLog, std::vector<std::string> {"font 30 400"});
}

// A window whose geometry a test sets: where it sits on the screen and what it is moved to.
class CPlacedWindow : public CFakeWindow
{
public:
    using CFakeWindow::CFakeWindow;
    // Converts only for the parent's handle, by subtracting the parent's client origin from the
    // screen point; any other handle reports failure.
    bool screenToClient(std::uint32_t nWindowHandle, qpk::CWindowPoint& rPoint) const override
    {
        if (nWindowHandle != m_nParentHandle)
            return false;
        rPoint.m_nX -= m_pointParent.m_nX;
        rPoint.m_nY -= m_pointParent.m_nY;
        return true;
    }
    qpk::CWindowPoint m_pointParent {100, 50}; // the parent's client origin on the screen
};

TEST_F(QuillmoorPocketTest, OnlyAWindowOfTheMovableClassIsMovedToItsParentsCorner)
{
    CPlacedWindow window(640, 480);
    // Minus the parent origin (100, 50) the rectangle becomes left -10, top -20, right 630, bottom
    // 460, and the fix moves it to 0, 0 while keeping its 640 by 480 size.
    window.m_rectScreen = qpk::CWindowRect {90, 30, 730, 510}; // 10 left of and 20 above the parent
    window.m_strClassName = SZ_MOVABLE_WINDOW_CLASS;
    EXPECT_TRUE(AttemptFixWindowPosition(&window));
    EXPECT_EQ(window.m_vecPaintLog, std::vector<std::string> {"move 0 0 640 480"});
    EXPECT_TRUE(m_capture.Has("Relative position top: -20 bottom: 460 left: -10 right: 630"));
    EXPECT_TRUE(m_capture.Has("Fixed relative position top: 0 bottom: 480 left: 0 right: 640"));

    // Still a child of the desktop: asked again later.
    window.m_vecPaintLog.clear();
    window.m_nParentHandle = window.getDesktopHandle();
    EXPECT_FALSE(AttemptFixWindowPosition(&window));
    EXPECT_TRUE(window.m_vecPaintLog.empty());

    CPlacedWindow other(640, 480);
    other.m_rectScreen = window.m_rectScreen;
    // A window of any other class is left in place, yet the call reports true and logs the class
    // it found.
    EXPECT_TRUE(AttemptFixWindowPosition(&other));
    EXPECT_TRUE(m_capture.Has("Class: QuillmoorTestWindow"));
    EXPECT_TRUE(other.m_vecPaintLog.empty());
    EXPECT_FALSE(AttemptFixWindowPosition(nullptr));
}

TEST_F(QuillmoorPocketTest, TheScriptingObjectAnswersFalseOnceThePocketIsGone)
{
    auto spPocket = Make();
    // Held apart from the pocket so it outlives spPocket.reset below.
    std::shared_ptr<qpk::CScriptObject> spScript = spPocket->getRootScriptObject();
    ASSERT_TRUE(spScript);
    EXPECT_EQ(spScript->getMethodNames(),
              (std::vector<std::string> {"isPlayerVersionSupported", "getPlayerVersion", "makeFullscreen", "setFullscreen"}));
    qpk::CHostValue result;
    std::string strError;
    ASSERT_TRUE(spScript->invoke("getPlayerVersion", {}, result, strError));
    EXPECT_EQ(result, qpk::CHostValue("2.8.25.16"));
    // The same rule as IsPlayerVersionSupported: 2.9 is above 2.8.25.16.
    ASSERT_TRUE(spScript->invoke("isPlayerVersionSupported", {qpk::CHostValue("2.9")}, result, strError));
    EXPECT_EQ(result, qpk::CHostValue(false));
    // Before the game starts the flag is only kept.
    ASSERT_TRUE(spScript->invoke("makeFullscreen", {}, result, strError));
    EXPECT_EQ(result, qpk::CHostValue(true));

    spPocket.reset();
    // Destroying the pocket makes exactly one free call on the host.
    EXPECT_EQ(m_spHost->m_nFreeCalls, 1);
    for (const char* szMethod : {"makeFullscreen", "setFullscreen"})
    {
        // setFullscreen takes one boolean argument, makeFullscreen none.
        const qpk::CHostValueList args =
            std::string(szMethod) == "setFullscreen" ? qpk::CHostValueList {qpk::CHostValue(true)} : qpk::CHostValueList {};
        // The invoke itself still succeeds; only its result is false, and the object logs that it
        // has no pocket to reach.
        ASSERT_TRUE(spScript->invoke(szMethod, args, result, strError));
        EXPECT_EQ(result, qpk::CHostValue(false)) << szMethod;
    }
    EXPECT_TRUE(m_capture.Has("pPlugin is NULL"));
}

TEST_F(QuillmoorPocketTest, AnAttachReadsTheSizeAndDataIsTakenWhateverItsPosition)
{
    auto spPocket = Make();
    ASSERT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
    EXPECT_TRUE(m_capture.Has("Attaching window"));
    // The attach reads the window's 640 by 480 size.
    EXPECT_TRUE(m_capture.Has("Updating resolution to 640x480"));
    auto& spStream = m_spHost->m_vecStreams[0];
    // Positions are not looked at.
    EXPECT_TRUE(spStream->SendData("<b/>", 10));
    // Built with its length so the NUL byte stays among the five bytes sent.
    EXPECT_TRUE(spStream->SendData(std::string("<a\0/>", 5), 0));
    EXPECT_FALSE(m_spWindow->Send(*spPocket, qpk::EVENT_DETACHED));
    EXPECT_TRUE(m_capture.Has("Detaching window"));
}

// The descriptor is kept only up to its bound: a stream that says or shows it is longer is refused
// at that piece, closed, its bytes dropped and not requested again, and the window keeps its
// loading text. Up to the bound every piece is kept.
TEST_F(QuillmoorPocketTest, AStreamOverTheBoundIsRefusedAtThePieceThatPassesIt)
{
    // The bound is 1048576 bytes, the number the refusal line names.
    constexpr std::size_t BOUND = QuillmoorPocket::MAX_QPD_BYTES;
    ASSERT_EQ(BOUND, 1024u * 1024u);
    const std::string strRefused = "QPD stream is over the limit of 1048576 bytes; refusing it";
    const std::string strPiece(QuillmoorPocket::QPD_STREAM_BUFFER_SIZE, ' ');
    struct Case
    {
        const char* szCase;
        std::uint64_t uAnnounced; // 0: unknown
        std::size_t nLastPiece;   // bytes after the full pieces that make up the bound
        bool bRefused;
        std::size_t nHandled; // pieces taken before the refusal, or all of them
    };
    // The full pieces the bound holds; the cases at the bound send exactly these and must keep
    // them all.
    const std::size_t nFullPieces = BOUND / strPiece.size();
    // An announced length over the bound is refused at the first piece, so none is handled; with
    // no length given, the pieces are taken until the one-byte piece that passes the bound.
    const Case aCases[] = {
        {"announced one byte over", BOUND + 1, 1, true, 0},
        {"unknown length, one byte over", 0, 1, true, nFullPieces},
        {"unknown length, at the bound", 0, 0, false, nFullPieces},
        {"announced at the bound", BOUND, 0, false, nFullPieces},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.szCase);
        auto spPocket = Make();
        ASSERT_TRUE(m_spWindow->Send(*spPocket, qpk::EVENT_ATTACHED));
        ASSERT_EQ(m_spHost->m_vecStreams.size(), 1u);
        CFakeStream& rStream = *m_spHost->m_vecStreams[0];
        // Set after the attach opened the stream and before any data, so the pocket sees it with
        // the first piece.
        rStream.m_nLength = rCase.uAnnounced;
        std::vector<std::size_t> vecPieces(nFullPieces, strPiece.size());
        if (rCase.nLastPiece > 0)
            vecPieces.push_back(rCase.nLastPiece);
        m_capture.Clear();
        std::size_t nHandled = 0;
        // nAt is the offset of the next piece and grows by the size of the piece just sent; the
        // loop stops at the first refused piece, so nHandled counts the pieces taken.
        for (std::size_t nAt = 0; nHandled < vecPieces.size(); nAt += vecPieces[nHandled++])
        {
            if (!rStream.SendData(strPiece.substr(0, vecPieces[nHandled]), nAt))
                break;
        }
        EXPECT_EQ(nHandled, rCase.nHandled);
        EXPECT_EQ(m_capture.Has(strRefused), rCase.bRefused) << m_capture.Dump();
        EXPECT_EQ(rStream.m_bClosed, rCase.bRefused);
        if (!rCase.bRefused)
        {
            // The host is shared by every case, and each case expects to find only its own stream
            // at index 0.
            m_spHost->m_vecStreams.clear();
            continue;
        }
        const CapturedLogLine* pLine = m_capture.Find(strRefused);
        ASSERT_NE(pLine, nullptr);
        EXPECT_EQ(pLine->nLevel, 1);
        // Nothing more is taken, its completion starts nothing and asks for no new stream.
        rStream.m_bClosed = false;
        m_capture.Clear();
        // Even data at offset 0 is refused once the stream has passed the bound.
        EXPECT_FALSE(rStream.SendData("x", 0));
        EXPECT_FALSE(rStream.Send(Event(qpk::EVENT_STREAM_COMPLETED)));
        EXPECT_EQ(m_capture.Texts(), std::vector<std::string> {});
        EXPECT_EQ(m_spHost->m_vecStreams.size(), 1u);
        EXPECT_FALSE(spPocket->GetGameClientGateway());
        m_spWindow->Send(*spPocket, qpk::EVENT_REFRESH);
        EXPECT_NE(m_spWindow->m_vecPaintLog.end()[-2].find("draw Loading game.  Please wait..."), std::string::npos);
        m_spHost->m_vecStreams.clear();
    }
}

} // namespace
