// Invalidating from another thread: the refresh runs once, on the plug-in thread.

#include "pluginhost/CPluginHost.h"

#include "PluginHostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST_F(RecordingModuleTest, ACrossThreadInvalidateArrivesAsOneRefreshOnThePluginThread)
{
    Embed("a", {{"text", "Ready"}});
    std::string strError;
    ASSERT_TRUE(m_host.attach("a", 100, 40, strError)) << strError;

    // From a thread of the module's own, as a receive thread would, and from the test's thread.
    EXPECT_EQ(Call(m_host, "a", "invalidateFromThread"), qpk::CHostValue(true));
    auto CountRefreshes = [&](const std::vector<std::string>& vecEvents) {
        return std::count(vecEvents.begin(), vecEvents.end(), "window refresh");
    };
    std::vector<std::string> vecEvents;
    ASSERT_TRUE(m_host.pumpUntil([&] { return CountRefreshes(vecEvents = Events(m_host, "a")) >= 1; }, 30s));
    // Everything posted has run by now: one invalidate, one refresh, no other.
    EXPECT_EQ(vecEvents, (std::vector<std::string> {"window attached", "window refresh"}));
    qph::CPaintRecord record;
    ASSERT_TRUE(m_host.getLastPaintedText("a", record));
    EXPECT_EQ(record.m_strText, "Ready");

    std::shared_ptr<qpk::CPluginWindow> spWindow = m_host.getWindow("a");
    ASSERT_TRUE(spWindow);
    std::thread other([spWindow] { spWindow->invalidate(); });
    other.join();
    ASSERT_TRUE(m_host.pumpUntil([&] { return CountRefreshes(vecEvents = Events(m_host, "a")) >= 2; }, 30s));
    EXPECT_EQ(CountRefreshes(vecEvents), 2);
    EXPECT_EQ(std::count_if(vecEvents.begin(), vecEvents.end(),
                            [](const std::string& strEvent) { return strEvent.find("off-thread") != std::string::npos; }),
              0);
    EXPECT_NE(m_host.getPluginThreadId(), std::this_thread::get_id());
}

} // namespace
