/*
 * Checks the order of CPluginModule's load and unload steps against the kit log, and that
 * CLogBackEndOf forwards each logging call to the output object it wraps. Both tests install a
 * back end on CKitLog and remove it again with nullptr before ending, because that back end is
 * shared state seen by later tests.
 */
#include "krsrc/pluginkit/CPluginModule.h"

#include "krsrc/pluginkit/CKitLog.h"
#include "support/PluginHostDouble.h"

#include <gtest/gtest.h>

namespace {

// Writes straight into the recording back end, so its lines fall between the module's own lines
// and show when the factory is called.
class CTestFactory : public qpk::CPluginFactoryBase
{
public:
    explicit CTestFactory(CRecordingLogBackEnd& rBackEnd) : m_rBackEnd(rBackEnd) {}

    std::shared_ptr<qpk::CPluginObject> createPlugin(const std::string&) override { return {}; }
    void processStartUp() override { m_rBackEnd.writeInfo("Test", "factory start-up", "", 0, "test"); }
    void processCleanUp() override { m_rBackEnd.writeInfo("Test", "factory clean-up", "", 0, "test"); }

private:
    CRecordingLogBackEnd& m_rBackEnd;
};

TEST(CPluginModuleTest, LoadStartsKitLoggingBeforeTheFactoryAndUnloadStopsItAfter)
{
    CRecordingLogBackEnd backEnd;
    qpk::CKitLog::setBackEnd(&backEnd);
    CTestFactory factory(backEnd);

    qpk::CPluginModule::startUp(factory);
    qpk::CPluginModule::startUp(factory); // already loaded: nothing
    EXPECT_TRUE(qpk::CPluginModule::isLoaded());
    qpk::CPluginModule::cleanUp(factory);
    qpk::CPluginModule::cleanUp(factory); // already unloaded: nothing
    EXPECT_FALSE(qpk::CPluginModule::isLoaded());
    qpk::CKitLog::setBackEnd(nullptr);

    // Logging starts before the factory's start-up, and the module logs "loaded" after it. On
    // clean-up the module logs "unloading" first, then the factory cleans up, and logging stops
    // last. The repeated calls add no lines.
    EXPECT_EQ(backEnd.Lines(), (std::vector<std::string> {
                                   "start",
                                   "INFO Test: factory start-up (test)",
                                   "INFO Module: Module loaded (qpk::CPluginModule::startUp)",
                                   "INFO Module: Module unloading (qpk::CPluginModule::cleanUp)",
                                   "INFO Test: factory clean-up (test)",
                                   "stop",
                               }));
}

// The module's back end is usually an output class of the plug-in wrapped in CLogBackEndOf.
struct CCountingOutput
{
    void startLogging() { ++m_nStarts; }
    void stopLogging() { ++m_nStops; }
    void writeTrace(const char*, const char* szMessage, const char*, int, const char*) { m_strLast = szMessage; }
    void writeInfo(const char*, const char* szMessage, const char*, int, const char*) { m_strLast = szMessage; }
    void writeWarn(const char*, const char* szMessage, const char*, int, const char*) { m_strLast = szMessage; }
    // Counters the test reads through getOutput to show that start and stop were forwarded.
    int m_nStarts = 0;
    int m_nStops = 0;
    std::string m_strLast;
};

TEST(CPluginModuleTest, ABackEndOverAnOutputClassForwardsEveryOperation)
{
    qpk::CLogBackEndOf<CCountingOutput> backEnd;
    qpk::CKitLog::setBackEnd(&backEnd);
    qpk::CKitLog::startLogging();
    QPK_LOG_WARN("Test", "warned");
    EXPECT_EQ(backEnd.getOutput().m_strLast, "warned");
    QPK_LOG_TRACE("Test", "traced");
    EXPECT_EQ(backEnd.getOutput().m_strLast, "traced");
    qpk::CKitLog::stopLogging();
    qpk::CKitLog::setBackEnd(nullptr);
    QPK_LOG_INFO("Test", "nowhere"); // no back end: nothing, no crash
    // startLogging and stopLogging each reached the wrapped output exactly once.
    EXPECT_EQ(backEnd.getOutput().m_nStarts, 1);
    EXPECT_EQ(backEnd.getOutput().m_nStops, 1);
}

} // namespace
