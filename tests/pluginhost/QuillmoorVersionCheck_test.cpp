// The version-check object of the real module through the host: its version answers, and its
// install queries on products the test wrote into the content folder the registry names.

#include "pluginhost/CPluginHost.h"

#include "PluginHostFixture.h"
#include "RegisteredContent.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class VersionCheckThroughHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_host.load(QM_PLUGIN_MODULE, strError)) << strError;
        ASSERT_TRUE(m_host.embed("v", "application/x-quillmoor-version-check", {}, strError)) << strError;
    }

    // Written before the module loads, so whichever test reads the registry first finds it.
    const std::filesystem::path m_pathContent = RegisteredContentFolder();
    qph::CPluginHost m_host;
};

TEST_F(VersionCheckThroughHostTest, AnswersItsVersionAndWhatTheContentFolderHolds)
{
    WriteProduct(m_pathContent, "HostAlpha", "1.0", {"Game"});
    struct Case
    {
        const char* szMethod;
        qpk::CHostValueList args;
        qpk::CHostValue result;
    };
    const Case cases[] = {
        {"getPlayerVersion", {}, "2.8.25.16"},
        {"isPlayerVersionSupported", {"2.8.25.15"}, true},
        {"isPlayerVersionSupported", {"2.8.25.17"}, false},
        {"getReleaseInstallState", {"HostAlpha", "1.0"}, "INSTALLED"},
        {"getReleaseInstallState", {"HostAlpha", "1.0.1"}, "MISSING"},
        {"getPlayableInstallState", {"HostAlpha", "1.0", "Game"}, "INSTALLED"},
        {"getPlayableInstallState", {"HostAlpha", "", "Game"}, "INSTALLED"},
        {"getPlayableInstallState", {"HostAlpha", "1.0", "Other"}, "MISSING"},
        {"getReleaseInstallState", {"HostBeta", "1.0"}, "MISSING"},
        {"getReleaseInstallState", {"Host/Beta", "1.0"}, "FAILED"},
        {"getPlayableInstallState", {"HostAlpha", "1.0"}, "FAILED"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(m_host, "v", c.szMethod, c.args), c.result) << c.szMethod << " " << c.args.size();

    // The module looked in the registered folder: a product never installed leaves its empty folder
    // there, a name that is not one folder name makes nothing.
    EXPECT_TRUE(std::filesystem::is_empty(m_pathContent / "HostBeta"));
    EXPECT_FALSE(std::filesystem::exists(m_pathContent / "Host"));
}

} // namespace
