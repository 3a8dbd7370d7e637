/*
 * Exercises the plug-in host on loadable modules: the real module through a whole load, embed,
 * call, destroy and unload cycle, libraries that load must refuse, and a recording test module
 * whose methods report what the host gave them. Most tests use the RecordingModuleTest fixture,
 * whose m_host already has the test module loaded. Embed, Call and Events are fixture helpers, and
 * Events reads back the event lines an instance recorded. Stream and window events reach the
 * module only when the host is pumped, so tests pump until the lines they expect appear.
 */
#include "pluginhost/CPluginHost.h"

#include "krsrc/pluginkit/CModuleInterface.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include "PluginHostFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The cycle runs twice to show that an unload leaves the host able to load the same module again.
TEST(CPluginHostTest, TheRealModuleLoadsEmbedsCallsDestroysUnloadsAndLoadsAgain)
{
    qph::CPluginHost host;
    std::string strError;
    // With no module loaded, embed has nothing to create the instance with and fails with this
    // message.
    EXPECT_FALSE(host.embed("a", "application/x-quillmoor-version-check", {}, strError));
    EXPECT_EQ(strError, "No module is loaded");

    for (int nLoad = 0; nLoad < 2; ++nLoad)
    {
        ASSERT_TRUE(host.load(QM_PLUGIN_MODULE, strError)) << strError;
        EXPECT_TRUE(host.isLoaded());
        // A second load while one module is loaded is refused, and the first stays loaded and
        // usable below.
        EXPECT_FALSE(host.load(QM_PLUGIN_MODULE, strError));
        EXPECT_EQ(strError, "A module is loaded already");

        // An unknown type gets the fallback object: no methods of its own, no window events
        // handled, nothing painted.
        ASSERT_TRUE(host.embed("a", "application/x-unknown", {{"windowless", "true"}}, strError)) << strError;
        EXPECT_FALSE(host.embed("a", "application/x-unknown", {}, strError));
        EXPECT_EQ(strError, "The instance 'a' exists already");
        qpk::CHostValue result;
        // The lookup fails with the kit's no-such-method text and leaves result empty.
        EXPECT_FALSE(host.call("a", "getPlayerVersion", {}, result, strError));
        EXPECT_EQ(strError, qpk::SZ_NO_SUCH_METHOD);
        EXPECT_TRUE(result.isEmpty());
        // attach, paint, resize and detach must come in this order: paint and resize need an
        // attached window, and detach needs one to remove.
        ASSERT_TRUE(host.attach("a", 200, 100, strError)) << strError;
        ASSERT_TRUE(host.paint("a", strError)) << strError;
        EXPECT_TRUE(host.getPaintRecords("a").empty());
        ASSERT_TRUE(host.resize("a", 300, 100, strError)) << strError;
        ASSERT_TRUE(host.detach("a", strError)) << strError;

        ASSERT_TRUE(host.destroy("a", strError)) << strError;
        EXPECT_FALSE(host.hasInstance("a"));
        // Once destroyed, the id is gone, so the call reports a missing instance rather than a
        // missing method.
        EXPECT_FALSE(host.call("a", "getPlayerVersion", {}, result, strError));
        EXPECT_EQ(strError, "No instance 'a'");
        // Left for unload to destroy.
        ASSERT_TRUE(host.embed("b", "application/x-quillmoor-version-check", {}, strError)) << strError;
        // unload destroys 'b' itself, which is why hasInstance is false without a destroy step.
        ASSERT_TRUE(host.unload(strError)) << strError;
        EXPECT_FALSE(host.isLoaded());
        EXPECT_FALSE(host.hasInstance("b"));
    }
    // After the loop nothing is loaded, so this unload fails.
    EXPECT_FALSE(host.unload(strError));
    EXPECT_EQ(strError, "No module is loaded");
}

// Each case is a library the host must refuse. Only the start of the error text is checked,
// because the rest of it is not fixed by the test.
TEST(CPluginHostTest, RefusesALibraryThatIsNoModuleOfThisInterface)
{
    TempDir dir;
    // A text file named like a library: it exists but cannot be loaded as one.
    const std::string strText = dir.WriteFile("text.so", "not a library").string();
    const std::string strOther = QM_TEST_MODULE_OTHER_VERSION;
    const std::string strNoEntry = QM_TEST_MODULE_NO_ENTRY;
    const std::string strMissing = (dir / "missing.so").string();
    struct Case
    {
        std::string strPath;
        std::string strError; // the start of the refusal
    };
    // The first two are refused by the host after it has opened them, for a missing entry point or
    // an interface version one above its own. The others fail to open at all.
    const Case cases[] = {
        {strNoEntry, "Refused the module '" + strNoEntry + "': it has no entry point QuillmoorPluginModuleInterface"},
        {strOther, "Refused the module '" + strOther + "': its interface version is " +
                       std::to_string(qpk::MODULE_INTERFACE_VERSION + 1) + ", this host needs " +
                       std::to_string(qpk::MODULE_INTERFACE_VERSION)},
        {strText, "Cannot load the module '" + strText + "': "},
        {strMissing, "Cannot load the module '" + strMissing + "': "},
        // A bare name is looked for in the current folder only, not along the library search path.
        {"libm.so.6", "Cannot load the module 'libm.so.6': ./libm.so.6: "},
    };
    qph::CPluginHost host;
    for (const Case& c : cases)
    {
        std::string strError;
        EXPECT_FALSE(host.load(c.strPath, strError)) << c.strPath;
        EXPECT_EQ(strError.substr(0, c.strError.size()), c.strError);
        // A refused load must leave nothing loaded, so each case starts from the same empty host.
        EXPECT_FALSE(host.isLoaded());
    }
    // The host goes on with a module it takes.
    std::string strError;
    // After five refusals on the same host object, a good module still loads.
    EXPECT_TRUE(host.load(QM_TEST_MODULE, strError)) << strError;
}

// The test module's 'loads' method answers two counts, start-ups then clean-ups, and a reload must
// add exactly one to each.
TEST_F(RecordingModuleTest, StartUpAndCleanUpRunOncePerLoadAndTheHostLogsThroughTheModulesBackEnd)
{
    Embed("a");
    const std::vector<qpk::CHostValue> vecBefore = Call(m_host, "a", "loads").getList();
    std::string strError;
    // The unload destroys 'a', so it is embedded again after the reload before the counts are read
    // a second time.
    ASSERT_TRUE(m_host.unload(strError)) << strError;
    ASSERT_TRUE(m_host.load(QM_TEST_MODULE, strError)) << strError;
    Embed("a");
    const std::vector<qpk::CHostValue> vecAfter = Call(m_host, "a", "loads").getList();
    ASSERT_EQ(vecBefore.size(), 2u);
    ASSERT_EQ(vecAfter.size(), 2u);
    double dStartsBefore = 0, dCleansBefore = 0, dStartsAfter = 0, dCleansAfter = 0;
    vecBefore[0].toNumber(dStartsBefore, strError);
    vecBefore[1].toNumber(dCleansBefore, strError);
    vecAfter[0].toNumber(dStartsAfter, strError);
    vecAfter[1].toNumber(dCleansAfter, strError);
    // For example, 1 start-up and 0 clean-ups before must read 2 and 1 after: the unload counts
    // one clean-up and the reload one start-up.
    EXPECT_EQ(dStartsAfter, dStartsBefore + 1);
    EXPECT_EQ(dCleansAfter, dCleansBefore + 1);

    // kitLog returns what was logged through the module's logging back end, so the host's own
    // lines about load, embed, destroy and unload must be among them.
    const std::vector<std::string> vecLog = Texts(Call(m_host, "a", "kitLog"));
    // Each line only has to appear somewhere; order and other lines are not checked.
    for (const char* szLine : {"INFO Host: Loaded the module " QM_TEST_MODULE, "INFO Host: Embedded the instance a of application/x-test",
                               "INFO Host: Destroyed the instance a", "INFO Host: Unloading the module"})
        EXPECT_NE(std::find(vecLog.begin(), vecLog.end(), szLine), vecLog.end()) << szLine;
}

TEST_F(RecordingModuleTest, AMethodThatThrowsFailsItsCallAndTheHostGoesOn)
{
    Embed("a");
    qpk::CHostValue result;
    std::string strError;
    // The thrown message 'broken' is wrapped into the error text. The instance stays usable:
    // Events still answers, and it recorded nothing.
    EXPECT_FALSE(m_host.call("a", "throw", {}, result, strError));
    EXPECT_EQ(strError, "The plug-in failed: broken");
    EXPECT_TRUE(Events(m_host, "a").empty());
}

// Answers with what the test scripted.
class CScriptedPrompt : public qpk::CCredentialPrompt
{
public:
    // Keeps the message it was shown, fills both out-parameters with fixed values and reports the
    // OK code.
    std::uint32_t prompt(const std::string& strMessage, std::string& rStrUserName, std::string& rStrPassword) override
    {
        m_strMessage = strMessage;
        rStrUserName = "anna";
        rStrPassword = "s3cret";
        return qpk::CREDENTIAL_PROMPT_OK;
    }
    // Read by the test to check that the module's message reached the prompt unchanged.
    std::string m_strMessage;
};

TEST_F(RecordingModuleTest, TheModuleGetsNoCredentialPromptUnlessTheTestScriptsOne)
{
    Embed("a");
    // With no prompt set, the module's 'prompt' method answers "no prompt". With one set, it
    // answers the returned code, user name and password joined by blanks.
    EXPECT_EQ(Call(m_host, "a", "prompt", {"Proxy login"}), qpk::CHostValue("no prompt"));

    auto spPrompt = std::make_shared<CScriptedPrompt>();
    m_host.setCredentialPrompt(spPrompt);
    EXPECT_EQ(Call(m_host, "a", "prompt", {"Proxy login"}), qpk::CHostValue("0 anna s3cret"));
    EXPECT_EQ(spPrompt->m_strMessage, "Proxy login");
    // Handed over again on the next load.
    std::string strError;
    // The prompt stays set on the host across unload and load and is given to the new module
    // without being set again.
    ASSERT_TRUE(m_host.unload(strError)) << strError;
    ASSERT_TRUE(m_host.load(QM_TEST_MODULE, strError)) << strError;
    Embed("a");
    EXPECT_EQ(Call(m_host, "a", "prompt", {"again"}), qpk::CHostValue("0 anna s3cret"));
    // Setting null takes the prompt away from the module that is already loaded.
    m_host.setCredentialPrompt(nullptr);
    EXPECT_EQ(Call(m_host, "a", "prompt", {"Proxy login"}), qpk::CHostValue("no prompt"));
}

// Each case opens a stream on a fresh instance and compares the full event list. The list starts
// with the stream's attach and its 'created' line and ends with destroyed and detached.
TEST_F(RecordingModuleTest, StreamsSendTheirEventsInOrder)
{
    TempDir dir;
    const std::string strFile = dir.WriteFile("page.qud", "abcdefg").string();
    struct Case
    {
        const char* szName;
        std::string strUrl;
        std::optional<qph::CStreamSource> source; // none: served by the URL itself
        std::uint32_t nBufferSize;
        std::vector<std::string> vecEvents; // after "stream attached" and "created ..."
    };
    // Builds a source. A piece size of 0 sends the data in one piece, a length replaces the one
    // reported at open, and bFail makes the open fail.
    auto Source = [](std::string strData, std::size_t nPiece, std::optional<std::uint64_t> nLength, bool bFail) {
        qph::CStreamSource source;
        source.m_strData = std::move(strData);
        source.m_nPieceSize = nPiece;
        source.m_nAnnouncedLength = nLength;
        source.m_bFailOpen = bFail;
        return source;
    };
    // A piece is the smaller of the source's piece size and a nonzero buffer size, so piece 5 with
    // buffer 4 sends 'abcd' and then 'efg'. Each data line shows its offset, the bytes and the
    // announced length, so length 0 reads 'of 0' although four bytes arrive.
    const std::vector<Case> cases = {
        {"pieces", "mem:pieces", Source("abcdefg", 3, {}, false), 0,
         {"opened 7", "data 0 'abc' of 7", "data 3 'def' of 7", "data 6 'g' of 7", "completed"}},
        {"whole", "mem:whole", Source("abcdefg", 0, {}, false), 0, {"opened 7", "data 0 'abcdefg' of 7", "completed"}},
        {"buffer caps piece", "mem:buffer", Source("abcdefg", 5, {}, false), 4,
         {"opened 7", "data 0 'abcd' of 7", "data 4 'efg' of 7", "completed"}},
        {"unknown length", "mem:unknown", Source("abcd", 2, 0, false), 0,
         {"opened 0", "data 0 'ab' of 0", "data 2 'cd' of 0", "completed"}},
        {"announced length", "mem:announced", Source("abcd", 0, 99, false), 0,
         {"opened 99", "data 0 'abcd' of 99", "completed"}},
        {"fail", "mem:fail", Source("abcd", 0, {}, true), 0, {"failed"}},
        {"empty", "mem:empty", Source("", 0, {}, false), 0, {"opened 0", "completed"}},
        {"file", "file://" + strFile, std::nullopt, 0, {"opened 7", "data 0 'abcdefg' of 7", "completed"}},
        {"missing file", "file://" + (dir / "missing").string(), std::nullopt, 0, {"failed"}},
    };
    int nInstance = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Only memory sources are registered; a file URL is served by the host from disk.
        if (c.source)
            m_host.addSource(c.strUrl, *c.source);
        const std::string strId = std::to_string(++nInstance);
        Embed(strId);
        // The last argument is the buffer size, and it shows up in the 'created' line.
        EXPECT_EQ(Call(m_host, strId, "open", {c.strUrl, true, false, c.nBufferSize}), qpk::CHostValue(true));
        std::vector<std::string> vecExpected = {"stream attached",
                                                "created " + c.strUrl + " cached buffer " + std::to_string(c.nBufferSize)};
        vecExpected.insert(vecExpected.end(), c.vecEvents.begin(), c.vecEvents.end());
        vecExpected.push_back("destroyed");
        vecExpected.push_back("stream detached");
        std::vector<std::string> vecEvents;
        // Waiting for 'stream detached', up to 30 seconds, makes the list final before it is
        // compared.
        EXPECT_TRUE(m_host.pumpUntil(
            [&] {
                vecEvents = Events(m_host, strId);
                return !vecEvents.empty() && vecEvents.back() == "stream detached";
            },
            30s));
        EXPECT_EQ(vecEvents, vecExpected);
    }

    // A URL the host cannot serve opens no stream.
    Embed("none");
    EXPECT_EQ(Call(m_host, "none", "open", {"http://example.invalid/x", false, false, 0u}), qpk::CHostValue(false));
}

TEST_F(RecordingModuleTest, AClosedStreamOrADestroyedObjectGetsNoMoreEvents)
{
    qph::CStreamSource source;
    source.m_strData = "abcdef";
    source.m_nPieceSize = 1;
    m_host.addSource("mem:long", source);
    Embed("a");
    Embed("b");
    // Both open and stop within the same turn of the plug-in thread, before any event ran.
    m_host.runOnPluginThread([&] {
        std::string strError;
        qpk::CHostValue result;
        m_host.call("a", "open", {"mem:long", false, false, 0u}, result, strError);
        m_host.call("a", "closeStream", {}, result, strError);
        m_host.call("b", "open", {"mem:long", false, false, 0u}, result, strError);
        m_host.destroy("b", strError);
    });
    // One pump runs what was queued within that turn.
    m_host.pump(0ms);
    // Nothing may reach 'a' after its closeStream, not even the attach of the stream it closed.
    // 'b' cannot be asked, since it no longer exists.
    EXPECT_TRUE(Events(m_host, "a").empty());
}

// Takes a window through its life, checking the host's errors for calls out of order and the
// events the module saw.
TEST_F(RecordingModuleTest, WindowsAttachResizePaintAndDetach)
{
    Embed("a", {{"text", "Hello big world"}});
    std::string strError;
    // Before attach there is no window to paint into.
    EXPECT_FALSE(m_host.paint("a", strError));
    EXPECT_EQ(strError, "The instance 'a' has no window");
    ASSERT_TRUE(m_host.attach("a", 100, 60, strError)) << strError;
    EXPECT_FALSE(m_host.attach("a", 100, 60, strError));
    EXPECT_EQ(strError, "The instance 'a' has a window already");
    std::shared_ptr<qpk::CPluginWindow> spWindow = m_host.getWindow("a");
    ASSERT_TRUE(spWindow);
    // An attached window has a nonzero handle.
    EXPECT_NE(spWindow->getHandle(), 0u);
    ASSERT_TRUE(m_host.resize("a", 120, 80, strError)) << strError;
    ASSERT_TRUE(m_host.paint("a", strError)) << strError;

    // Font 20: characters 10 wide, lines 20 high; 100 pixels of line hold "Hello big" but not "world".
    const std::vector<qph::CPaintRecord> vecRecords = m_host.getPaintRecords("a");
    // The module records a fill of the whole window, then its text.
    ASSERT_EQ(vecRecords.size(), 2u);
    EXPECT_EQ(vecRecords[0].m_eKind, qph::CPaintRecord::PAINT_FILL);
    EXPECT_EQ(vecRecords[0].m_rect, (qpk::CWindowRect {0, 0, 120, 80}));
    EXPECT_EQ(vecRecords[1].m_strText, "Hello big world");
    EXPECT_EQ(vecRecords[1].m_rect, (qpk::CWindowRect {10, 10, 100, 50}));
    EXPECT_EQ(vecRecords[1].m_nFontHeight, 20);
    EXPECT_EQ(vecRecords[1].m_nFontWeight, qpk::CWindowPainter::FONT_WEIGHT_BOLD);

    ASSERT_TRUE(m_host.detach("a", strError)) << strError;
    EXPECT_FALSE(m_host.getWindow("a"));
    // An invalidate after the detach reaches nobody; nor does anything but a new attach.
    spWindow->invalidate();
    EXPECT_FALSE(m_host.paint("a", strError));
    EXPECT_FALSE(m_host.resize("a", 10, 10, strError));
    EXPECT_FALSE(m_host.detach("a", strError));
    // The pump delivers nothing from the late invalidate: the one refresh in the list came from
    // the paint before the detach.
    m_host.pump(0ms);
    EXPECT_EQ(Events(m_host, "a"),
              (std::vector<std::string> {"window attached", "resized 120x80", "window refresh", "window detached"}));
    // Detach also drops the instance's paint records.
    EXPECT_TRUE(m_host.getPaintRecords("a").empty());
}

// The test keeps the window alive after its instance is destroyed, and nothing it does may reach
// the gone instance.
TEST_F(RecordingModuleTest, AWindowOutlivingItsDestroyedObjectSendsNothing)
{
    Embed("a", {{"text", "x"}});
    std::string strError;
    ASSERT_TRUE(m_host.attach("a", 10, 10, strError)) << strError;
    std::shared_ptr<qpk::CPluginWindow> spWindow = m_host.getWindow("a");
    ASSERT_TRUE(m_host.destroy("a", strError)) << strError;
    spWindow->invalidate();
    // move still reports success although nothing is delivered.
    EXPECT_TRUE(spWindow->move(1, 2, 3, 4, true));
    m_host.pump(0ms);
    EXPECT_FALSE(m_host.hasInstance("a"));
    std::unique_ptr<qpk::CWindowPainter> spPainter = spWindow->createPainter();
    // A painter from the orphaned window refuses to begin painting.
    EXPECT_FALSE(spPainter->beginPaint());
}

} // namespace
