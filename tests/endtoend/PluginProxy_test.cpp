// The update object behind an authenticating proxy: the host library runs the real module in the
// test process, the warehouse is reached through Debian's squid with basic authentication, and
// the librarian the plug-in starts (from the toolkit folder the registry names) inherits the
// proxy setting. The plan waits, blocked, until the host's prompt gives the right credentials;
// no password, right or wrong, reaches a log line.

#include "PlayerMachine.h"

#include "pluginhost/CPluginHost.h"
#include "support/InstalledContentCheck.h"
#include "support/LogCapture.h"
#include "support/StreamCapture.h"
#include "support/peers/SquidPeer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

const char WRONG_PASSWORD[] = "not the pass";

// The host's prompt as a script: the first question waits until the test lets it answer, and is
// answered with a wrong password; every later one with the proxy's user and password.
class ScriptedPrompt : public qpk::CCredentialPrompt
{
public:
    std::uint32_t prompt(const std::string& strMessage, std::string& rStrUserName, std::string& rStrPassword) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_vecMessages.push_back(strMessage);
        m_condition.wait(lock, [this] { return m_bAnswer; });
        rStrUserName = SquidPeer::USER;
        rStrPassword = m_vecMessages.size() == 1 ? WRONG_PASSWORD : SquidPeer::PASSWORD;
        return qpk::CREDENTIAL_PROMPT_OK;
    }
    void Answer()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bAnswer = true;
        }
        m_condition.notify_all();
    }
    std::vector<std::string> Messages() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecMessages;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_vecMessages;
    bool m_bAnswer = false;
};

class PluginProxyOnLibrarianPort : public PlayerMachine
{
protected:
    void SetUp() override
    {
        PlayerMachine::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_squid.Start()) << m_squid.Error();
        // The test process is the browser here: the module reads this registry, and the librarian it
        // starts inherits the proxy setting.
        std::filesystem::create_directories(RegistryFile().parent_path());
        std::ofstream(RegistryFile()) << "Content Directory=" << ContentDir().native() << "\n"
                                      << "Toolkit Directory=" << BinDir().native() << "\n";
        for (const char* szName : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                   "NO_PROXY"})
            ::unsetenv(szName);
        ::setenv("http_proxy", m_squid.URL().c_str(), 1);
    }
    void TearDown() override
    {
        PlayerMachine::TearDown();
        ::unsetenv("http_proxy");
        std::error_code ec;
        std::filesystem::remove(RegistryFile(), ec);
    }
    static std::filesystem::path RegistryFile()
    {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tarvo Keld Software" / "Quillmoor" /
               "registry";
    }
    qpk::CHostValue CallU(const std::string& strMethod)
    {
        qpk::CHostValue result;
        std::string strError;
        EXPECT_TRUE(m_host.call("u", strMethod, {}, result, strError)) << strMethod << ": " << strError;
        return result;
    }

    SquidPeer m_squid {m_dir.Path() / "squid", {}};
    qph::CPluginHost m_host;
};

TEST_F(PluginProxyOnLibrarianPort, BlockedUntilThePromptGivesCredentialsThenFinishedWithNoPasswordLogged)
{
    LogCapture log;
    StreamCapture errors(STDERR_FILENO);
    auto spPrompt = std::make_shared<ScriptedPrompt>();
    m_host.setCredentialPrompt(spPrompt);
    std::string strError;
    ASSERT_TRUE(m_host.load(QM_PLUGIN_MODULE, strError)) << strError;
    ASSERT_TRUE(m_host.embed("u", UPDATE_MIME, {{"data", UpdateDescriptorURL()}}, strError)) << strError;
    ASSERT_TRUE(m_host.attach("u", 300, 40, strError)) << strError;

    // The proxy asks for credentials: the plan is blocked, and the prompt waits for its answer.
    ASSERT_TRUE(WaitFor([&] { return !spPrompt->Messages().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(spPrompt->Messages().at(0), "Proxy server " + m_squid.URL() +
                                              " requires a username and password. Proxy server says: " +
                                              SquidPeer::REALM);
    EXPECT_EQ(CallU("isReady"), qpk::CHostValue(true));
    EXPECT_EQ(CallU("getBytesToInstall"), qpk::CHostValue(0u));
    EXPECT_EQ(CallU("hasFinished"), qpk::CHostValue(false));
    EXPECT_EQ(CallU("hasErrors"), qpk::CHostValue(false));
    EXPECT_EQ(CallU("shouldUpdate"), qpk::CHostValue(true));
    const std::vector<std::string> vecRefused = m_squid.AccessLog();
    ASSERT_FALSE(vecRefused.empty());
    EXPECT_NE(vecRefused.front().find("407"), std::string::npos) << vecRefused.front();

    // Refused, the wrong password brings the question again; given the right one, the plan is
    // costed through the proxy, and the install finishes.
    spPrompt->Answer();
    ASSERT_TRUE(WaitFor([&] { return CallU("getBytesToInstall") != qpk::CHostValue(0u); }, std::chrono::seconds(60)));
    ASSERT_EQ(spPrompt->Messages().size(), 2u);
    EXPECT_EQ(spPrompt->Messages().at(1), "That username/password combination is invalid.  Please enter a valid "
                                          "username and password for proxy server " +
                                              m_squid.URL() + ".");
    EXPECT_EQ(CallU("getProgress"), qpk::CHostValue(0u));
    EXPECT_EQ(CallU("startUpdating"), qpk::CHostValue(true));
    ASSERT_TRUE(WaitFor([&] { return CallU("hasFinished") == qpk::CHostValue(true) || CallU("hasErrors") == qpk::CHostValue(true); },
                        std::chrono::seconds(120)));
    EXPECT_EQ(CallU("hasFinished"), qpk::CHostValue(true));
    EXPECT_EQ(CallU("getProgress"), qpk::CHostValue(100u));
    EXPECT_EQ(CallU("shouldUpdate"), qpk::CHostValue(false));
    EXPECT_EQ(InstalledContentCheck::InstalledExactly(ProductDir(), m_vecLayers), std::vector<std::string> {});
    bool bUserPassed = false;
    for (const std::string& strLine : m_squid.AccessLog())
        bUserPassed = bUserPassed || strLine.find(SquidPeer::USER) != std::string::npos;
    EXPECT_TRUE(bUserPassed);

    // The librarian writes to the same standard error as the module: both are read before the
    // password is looked for.
    ASSERT_TRUE(m_host.destroy("u", strError)) << strError;
    StopLibrarian();
    const std::string strErrors = errors.Finish();
    EXPECT_NE(strErrors.find("Sending proxy credentials for blocked change plan."), std::string::npos) << strErrors;
    for (const std::string strPassword : {SquidPeer::PASSWORD, WRONG_PASSWORD})
    {
        EXPECT_EQ(strErrors.find(strPassword), std::string::npos) << strErrors;
        EXPECT_FALSE(log.HasSubstring(strPassword)) << log.Dump();
    }
}

} // namespace
