/*
 * Checks the fallback object the factory returns for an unknown type, and the order of release
 * when a plug-in object is destroyed. ThreadCount counts the entries under /proc/self/task, one
 * per thread of the process on Linux, so the fallback can be shown to start no thread. The host
 * double counts frees and runs m_fnOnFree at each one. That lets the tests see whether the root
 * scripting object was still alive at that moment.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPlayer.h"

#include "krsrc/pluginkit/CKitLog.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"
#include "support/PluginHostDouble.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::size_t ThreadCount()
{
    std::size_t nCount = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++nCount;
    return nCount;
}

TEST(QuillmoorPlayerTest, TheFallbackHasNoMethodsHandlesNoEventIsWindowedAndDoesNothing)
{
    const std::size_t nThreads = ThreadCount();
    auto spHost = std::make_shared<CFakeBrowserHost>();
    std::shared_ptr<qpk::CPluginObject> spObject = PluginFactory().createPlugin("application/x-unknown");
    spObject->setHost(spHost);
    spObject->setParams({{"windowless", qpk::CHostValue("true")}, {"data", qpk::CHostValue("file:///x.qpd")}});
    // The fallback stays windowed even when the page asks for windowless.
    EXPECT_FALSE(spObject->isWindowless());

    std::shared_ptr<qpk::CScriptObject> spScript = spObject->getRootScriptObject();
    ASSERT_TRUE(spScript);
    EXPECT_TRUE(spScript->getMethodNames().empty());
    qpk::CHostValue result;
    std::string strError;
    // The root object lists no methods, so an invoke on any name fails with the no-such-method
    // error.
    EXPECT_FALSE(spScript->invoke("getPlayerVersion", {}, result, strError));
    EXPECT_EQ(strError, qpk::SZ_NO_SUCH_METHOD);

    auto spWindow = std::make_shared<CFakeWindow>(640, 480);
    // None of the window events is handled, attach and detach included.
    for (qpk::EEventType eType : {qpk::EVENT_ATTACHED, qpk::EVENT_MOUSE_DOWN, qpk::EVENT_MOUSE_UP, qpk::EVENT_MOUSE_MOVE,
                                  qpk::EVENT_RESIZED, qpk::EVENT_REFRESH, qpk::EVENT_FOCUS_CHANGED, qpk::EVENT_DETACHED})
        EXPECT_FALSE(spWindow->Send(*spObject, eType)) << eType;

    EXPECT_TRUE(spHost->m_vecStreams.empty());
    EXPECT_TRUE(spWindow->m_vecPaintLog.empty());
    EXPECT_EQ(spWindow->m_nInvalidations, 0);
    // The thread count is the same as before creation, so the fallback started no thread.
    EXPECT_EQ(ThreadCount(), nThreads);

    // The page keeps the scripting object; the plug-in object goes, releasing it first.
    std::weak_ptr<qpk::CScriptObject> wpScript = spScript;
    bool bRootHeldAtFree = false;
    // Runs inside the host's free and records whether the script object still lived at that point.
    spHost->m_fnOnFree = [&] { bRootHeldAtFree = !wpScript.expired(); };
    spObject.reset();
    EXPECT_EQ(spHost->m_nFreeCalls, 1);
    EXPECT_TRUE(bRootHeldAtFree); // by the page only
    // The kept script object is cut off from its plug-in and refuses every call.
    EXPECT_FALSE(spScript->invoke("anything", {}, result, strError));
    spScript.reset();
    EXPECT_TRUE(wpScript.expired());
}

TEST(QuillmoorPlayerTest, DestructionReleasesTheRootScriptingObjectBeforeFreeingRetainedObjects)
{
    auto spHost = std::make_shared<CFakeBrowserHost>();
    // Created directly, so nothing but the plug-in itself holds the root script object here.
    auto spObject = std::make_shared<QuillmoorPlayer>();
    spObject->setHost(spHost);
    std::weak_ptr<qpk::CScriptObject> wpScript = spObject->getRootScriptObject();
    bool bReleasedAtFree = false;
    spHost->m_fnOnFree = [&] { bReleasedAtFree = wpScript.expired(); };
    spObject.reset();
    EXPECT_EQ(spHost->m_nFreeCalls, 1);
    // With no other holder, the root script object is already destroyed by the time the host frees
    // retained objects.
    EXPECT_TRUE(bReleasedAtFree);
}

} // namespace
