/*
 * Checks the module record the host loads: its interface version, registration record and kit log
 * back end, plus the start-up, create, clean-up and credential-prompt entry points it carries. The
 * first test walks one load cycle through the record's function pointers. The second installs a
 * scripted host prompt and drives it from the platform library's side through GetCredentialPrompt.
 * It checks what crosses the boundary in each direction.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginModule.h"

#include "krsrc/pluginkit/CKitLog.h"
#include "krsrc/pluginkit/CPluginModule.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/services/ICredentialPrompt.h"
#include "src/plugin/projects/QuillmoorPlayer/KitLogBackEnd.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheck.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginModuleTest, TheRecordCarriesTheVersionRegistrationFactoryAndKitLogBackEnd)
{
    const qpk::CModuleInterface& record = GetPluginModuleInterface();
    EXPECT_EQ(record.m_nInterfaceVersion, qpk::MODULE_INTERFACE_VERSION);
    EXPECT_EQ(record.m_pRegistration, &GetPluginRegistration());
    // The host writes its own events where the host layer writes its lines.
    EXPECT_EQ(record.m_pLogBackEnd, &GetKitLogBackEnd());
    // The kit already writes through this back end before start-up runs, so host lines written
    // before the module starts still land with the host layer's lines.
    EXPECT_EQ(qpk::CKitLog::getBackEnd(), &GetKitLogBackEnd());
    // A host line written before start-up must not fail.
    record.m_pLogBackEnd->writeInfo("Host", "Instance embedded", "host.cpp", 1, "Host::Embed");

    // Start-up through the record loads the module and creates the process logger.
    record.m_pfStartUp();
    EXPECT_TRUE(qpk::CPluginModule::isLoaded());
    EXPECT_NE(PluginFactory::GetProcessLogger(), nullptr);
    std::shared_ptr<qpk::CPluginObject> spObject = record.m_pfCreatePlugin(SZ_MIME_VERSION_CHECK);
    EXPECT_NE(dynamic_cast<QuillmoorVersionCheck*>(spObject.get()), nullptr);
    // The plug-in object is released before clean-up, so none outlives the module.
    spObject.reset();
    record.m_pfCleanUp();
    EXPECT_FALSE(qpk::CPluginModule::isLoaded());
    EXPECT_EQ(PluginFactory::GetProcessLogger(), nullptr);
    // Restores the librarian program's settings that start-up replaced.
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_LIBRARIAN));
}

// Answers with what the test scripted, and remembers what it was offered.
class CScriptedPrompt : public qpk::CCredentialPrompt
{
public:
    // Records the message and the name the caller offered, then overwrites both fields with the
    // scripted answers and returns the scripted result unchanged.
    std::uint32_t prompt(const std::string& strMessage, std::string& rStrUserName, std::string& rStrPassword) override
    {
        m_strMessage = strMessage;
        m_strOfferedName = rStrUserName;
        rStrUserName = m_strAnswerName;
        rStrPassword = m_strAnswerPassword;
        return m_nResult;
    }

    // Result handed back to the caller; the test switches it to cancelled and back.
    std::uint32_t m_nResult = qpk::CREDENTIAL_PROMPT_OK;
    std::string m_strAnswerName = "anna";
    std::string m_strAnswerPassword = "s3cret";
    std::string m_strMessage;
    std::string m_strOfferedName;
};

TEST(PluginModuleTest, TheHostsCredentialPromptAnswersForThePlatformLibrary)
{
    const qpk::CModuleInterface& record = GetPluginModuleInterface();
    auto spPrompt = std::make_shared<CScriptedPrompt>();
    // The module keeps a shared reference to the prompt until it is replaced.
    record.m_pfSetCredentialPrompt(spPrompt);

    CCredentialPromptBuffers fields;
    // A non-ASCII name checks that the name reaches the host prompt as the same UTF-8 text.
    ASSERT_TRUE(fields.SetUTF8(CCredentialPromptBuffers::FIELD_USERNAME, CKRString("björn")));
    EXPECT_EQ(GetCredentialPrompt()->Prompt(CKRString("Proxy wants a password"), fields), CREDENTIAL_PROMPT_OK);
    EXPECT_EQ(spPrompt->m_strMessage, "Proxy wants a password");
    EXPECT_EQ(spPrompt->m_strOfferedName, "björn");
    CKRString strName;
    CKRString strPassword;
    ASSERT_TRUE(fields.GetUTF8(CCredentialPromptBuffers::FIELD_USERNAME, strName));
    ASSERT_TRUE(fields.GetUTF8(CCredentialPromptBuffers::FIELD_PASSWORD, strPassword));
    EXPECT_EQ(strName, "anna");
    EXPECT_EQ(strPassword, "s3cret");

    // A cancel passes through; an answer too long for the fields is a failure of the prompt.
    spPrompt->m_nResult = qpk::CREDENTIAL_PROMPT_CANCELLED;
    EXPECT_EQ(GetCredentialPrompt()->Prompt(CKRString("again"), fields), CREDENTIAL_PROMPT_CANCELLED);
    spPrompt->m_nResult = qpk::CREDENTIAL_PROMPT_OK;
    // FIELD_UNITS characters of password do not fit the field, so the answer cannot be copied
    // back.
    spPrompt->m_strAnswerPassword = std::string(CCredentialPromptBuffers::FIELD_UNITS, 'p');
    {
        LogCapture capture;
        const std::uint32_t nResult = GetCredentialPrompt()->Prompt(CKRString("again"), fields);
        EXPECT_NE(nResult, CREDENTIAL_PROMPT_OK);
        EXPECT_NE(nResult, CREDENTIAL_PROMPT_CANCELLED);
        // Even on this failure path the password text appears in no log line.
        EXPECT_FALSE(capture.HasSubstring(spPrompt->m_strAnswerPassword)) << "the password is never logged";
    }
    // After the failed answer the username field is left empty, holding neither the offered name
    // nor the answered one.
    EXPECT_TRUE(fields.Get(CCredentialPromptBuffers::FIELD_USERNAME).empty());

    // Without a host prompt the module answers as a user who cancels.
    record.m_pfSetCredentialPrompt(nullptr);
    EXPECT_EQ(GetCredentialPrompt()->Prompt(CKRString("none"), fields), CREDENTIAL_PROMPT_CANCELLED);
    // The module dropped its reference, so only the test's pointer owns the prompt.
    EXPECT_EQ(spPrompt.use_count(), 1);
}

} // namespace
