/*
 * Tests GetSystemProxyCredentials and the process-wide proxy credential cache, with a scripted
 * prompt standing in for the user. Answers are queued before each call, and GetShown records every
 * prompt's message and pre-filled fields. An empty pair on an uncached host asks with a "requires"
 * message. A handed-in pair that matches the cache counts as refused, so the user is asked again
 * with an "invalid" message and the old values filled in. An accepted answer replaces the entry,
 * and a cancelled, failed or empty answer leaves both the object and the cache as they were. Since
 * the cache outlives each test, UniqueHost supplies fresh host names, and TearDown scans every
 * captured line for the passwords registered through Secret.
 */
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "quillmoor/services/CProxyCredentials.h"

#include "ScriptedCredentialPrompt.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Answer = ScriptedCredentialPrompt::Answer;

// The expected first prompt for a host without an entry; szRealm is the text the proxy sent.
CKRString RequiresMessage(const char* szHost, const char* szRealm)
{
    return CKRString::FormatString("Proxy server %s requires a username and password. Proxy server says: %s", szHost,
                                   szRealm);
}

// The expected prompt when the handed-in credentials were refused.
CKRString InvalidMessage(const char* szHost)
{
    return CKRString::FormatString(
        "That username/password combination is invalid.  Please enter a valid username and password for proxy server %s.",
        szHost);
}

// The cache lives for the process: each test run asks about hosts nobody asked about before.
CKRString UniqueHost(const char* szPrefix)
{
    // One counter is shared by all prefixes. For example, UniqueHost("first") gives "first0.corp",
    // and the next call with any prefix ends in "1.corp".
    static int s_nNext = 0;
    return CKRString::FormatString("%s%d.corp", szPrefix, s_nNext++);
}

// Every test ends by checking that no captured line shows a password it used.
class ProxyCredentialsTest : public testing::Test
{
protected:
    void TearDown() override
    {
        for (const CapturedLogLine& line : m_capture.Lines())
            for (const std::string& strSecret : m_vecSecrets)
                EXPECT_EQ(line.strText.find(strSecret), std::string::npos) << line.strText;
    }

    // A password the test uses, remembered for the check above.
    std::u16string Secret(const std::string& strPassword)
    {
        // Widens each byte to one char16_t, so the passwords used here are ASCII.
        m_vecSecrets.push_back(strPassword);
        return std::u16string(strPassword.begin(), strPassword.end());
    }

    LogCapture m_capture;
    ScopedScriptedPrompt m_prompt;
    std::vector<std::string> m_vecSecrets;
};

} // namespace

TEST_F(ProxyCredentialsTest, FirstRequestAsksAndLaterOnesComeFromTheCache)
{
    // Answers are consumed in order, one per prompt that is actually shown.
    m_prompt->Script(Answer{CREDENTIAL_PROMPT_OK, u"alice", Secret("pw-first-ask")});
    m_prompt->Script(Answer{CREDENTIAL_PROMPT_OK, u"alice2", Secret("pw-other-realm")});

    const CKRString strHost = UniqueHost("first");
    CProxyCredentials objCredentials;
    // An empty pair and no cache entry lead to a prompt with the "requires" message and empty
    // fields.
    ASSERT_TRUE(CQuillmoorToolkit::GetSystemProxyCredentials(strHost, "Corp Realm", &objCredentials));
    EXPECT_EQ(objCredentials, CProxyCredentials("alice", "pw-first-ask"));
    EXPECT_TRUE(m_capture.Has("Prompting for proxy credentials."));

    CProxyCredentials objAgain;
    // The same host and realm are now answered from the cache, so no prompt is shown; the count of
    // two checked below confirms it.
    ASSERT_TRUE(CQuillmoorToolkit::GetSystemProxyCredentials(strHost, "Corp Realm", &objAgain));
    EXPECT_EQ(objAgain, CProxyCredentials("alice", "pw-first-ask"));

    // Another realm of the same host is a separate entry.
    CProxyCredentials objOtherRealm;
    ASSERT_TRUE(CQuillmoorToolkit::GetSystemProxyCredentials(strHost, "Other Realm", &objOtherRealm));
    EXPECT_EQ(objOtherRealm.GetUsername(), "alice2");

    const auto vecShown = m_prompt->GetShown();
    ASSERT_EQ(vecShown.size(), 2u);
    EXPECT_EQ(vecShown[0].strMessage, RequiresMessage(strHost.c_str(), "Corp Realm").ToStdString());
    EXPECT_EQ(vecShown[0].strUsername, u"");
    EXPECT_EQ(vecShown[0].strPassword, u"");
    EXPECT_EQ(vecShown[1].strMessage, RequiresMessage(strHost.c_str(), "Other Realm").ToStdString());
}

TEST_F(ProxyCredentialsTest, RefusedCredentialsAreOfferedAgainAndTheAnswerReplacesTheEntry)
{
    // Handing the cached pair back means the proxy refused it, so the call asks with the invalid
    // message and both old values filled in.
    ASSERT_TRUE(CQuillmoorToolkit::CacheProxyCredentials("refused.corp", "R", CProxyCredentials("alice", "pw-stale")));
    Secret("pw-stale");
    m_prompt->Script(Answer{CREDENTIAL_PROMPT_OK, u"bob", Secret("pw-fresh")});

    // The cached credentials handed back: the proxy refused them.
    CProxyCredentials objCredentials("alice", "pw-stale");
    ASSERT_TRUE(CQuillmoorToolkit::GetSystemProxyCredentials("refused.corp", "R", &objCredentials));
    EXPECT_EQ(objCredentials, CProxyCredentials("bob", "pw-fresh"));

    const auto vecShown = m_prompt->GetShown();
    ASSERT_EQ(vecShown.size(), 1u);
    EXPECT_EQ(vecShown[0].strMessage, InvalidMessage("refused.corp").ToStdString());
    EXPECT_EQ(vecShown[0].strUsername, u"alice");
    EXPECT_EQ(vecShown[0].strPassword, u"pw-stale");

    CProxyCredentials objCached;
    // The new answer has replaced the cache entry for this host and realm.
    ASSERT_TRUE(CQuillmoorToolkit::GetCachedProxyCredentials("refused.corp", "R", &objCached));
    EXPECT_EQ(objCached, CProxyCredentials("bob", "pw-fresh"));
}

TEST_F(ProxyCredentialsTest, DomainBeforeABackslashIsDropped)
{
    struct Case
    {
        std::u16string strTyped;
        bool bAccepted;
        const char* szStored;
    };
    // A single backslash with text on both sides keeps the part after it, and a name with '@' is
    // kept whole. An empty domain, an empty name, or more than one backslash is refused, which
    // leaves the output empty and caches nothing.
    const Case aCases[] = {
        {u"CORP\\alice", true, "alice"},
        {u"alice@corp.example", true, "alice@corp.example"},
        {u"\\alice", false, ""},
        {u"CORP\\", false, ""},
        {u"A\\B\\alice", false, ""},
    };
    for (const Case& c : aCases)
    {
        // A fresh host for each case, so no earlier answer can come from the cache.
        const CKRString strHost = UniqueHost("domain");
        m_prompt->Script(Answer{CREDENTIAL_PROMPT_OK, c.strTyped, Secret("pw-domain")});
        m_capture.Clear();
        CProxyCredentials objCredentials;
        EXPECT_EQ(CQuillmoorToolkit::GetSystemProxyCredentials(strHost, "R", &objCredentials), c.bAccepted);
        EXPECT_EQ(objCredentials.GetUsername(), c.szStored);
        CProxyCredentials objCached;
        EXPECT_EQ(CQuillmoorToolkit::GetCachedProxyCredentials(strHost, "R", &objCached), c.bAccepted);
        if (!c.bAccepted)
        {
            EXPECT_TRUE(m_capture.Has("Call StripDomain(strFullName, rStrUsername) failed")) << m_capture.Dump();
            EXPECT_TRUE(m_capture.Has("Call PromptForCredentials(strPromptMsg, pProxyCredentials) failed"));
        }
    }
}

TEST_F(ProxyCredentialsTest, NoAnswerLeavesCredentialsAndCacheAlone)
{
    struct Case
    {
        Answer answer;
        const char* szLine;
        int nLevel;
    };
    // A cancel logs at level 7. Any other result that is neither OK nor cancel logs at level 1,
    // with the code in eight hex digits, so 5 shows as 0x00000005.
    const Case aCases[] = {
        {Answer{CREDENTIAL_PROMPT_CANCELLED, u"", u""}, "Credentials were not provided by user.", 7},
        {Answer{5, u"", u""}, "Failed to prompt for credential.  dwResult=0x00000005", 1},
        {Answer{0xC0000022, u"", u""}, "Failed to prompt for credential.  dwResult=0xC0000022", 1},
        // An empty user name is no credentials: caching it would stop all later prompts.
        {Answer{CREDENTIAL_PROMPT_OK, u"", u"pw-without-user"}, "Credentials were not provided by user.", 7},
    };
    Secret("pw-without-user");
    ASSERT_TRUE(CQuillmoorToolkit::CacheProxyCredentials("cancel.corp", "R", CProxyCredentials("alice", "pw-kept")));
    Secret("pw-kept");
    const CKRString strNothingCached = UniqueHost("nothing-cached");
    for (const Case& c : aCases)
    {
        // Each answer is tried twice: once with an empty pair on the uncached host, and once with
        // the cached pair handed back, which forces a prompt over an existing entry.
        for (const bool bHandIn : {false, true})
        {
            m_prompt->Script(c.answer);
            m_capture.Clear();
            // A new host has no entry to return; a refused pair forces the prompt over the entry.
            const CKRString strHost = bHandIn ? CKRString("cancel.corp") : strNothingCached;
            const CProxyCredentials objBefore = bHandIn ? CProxyCredentials("alice", "pw-kept") : CProxyCredentials();
            CProxyCredentials objCredentials = objBefore;
            EXPECT_FALSE(CQuillmoorToolkit::GetSystemProxyCredentials(strHost, "R", &objCredentials));
            // A failed prompt leaves the handed-in object exactly as it was.
            EXPECT_EQ(objCredentials, objBefore);
            const CapturedLogLine* pLine = m_capture.Find(c.szLine);
            ASSERT_NE(pLine, nullptr) << m_capture.Dump();
            EXPECT_EQ(pLine->nLevel, c.nLevel);
            EXPECT_EQ(pLine->strChannel, "Quillmoor");
            EXPECT_TRUE(m_capture.Has("Call PromptForCredentials(strPromptMsg, pProxyCredentials) failed"));
        }
        // After both tries, the uncached host still has no entry and the cached one still holds
        // the original pair.
        CProxyCredentials objCached;
        EXPECT_FALSE(CQuillmoorToolkit::GetCachedProxyCredentials(strNothingCached, "R", &objCached));
        ASSERT_TRUE(CQuillmoorToolkit::GetCachedProxyCredentials("cancel.corp", "R", &objCached));
        EXPECT_EQ(objCached, CProxyCredentials("alice", "pw-kept"));
    }
}

TEST_F(ProxyCredentialsTest, WithoutAHostPromptNoCredentialsAreProvided)
{
    // With no prompt installed, the call fails the same way a cancel does and leaves the output
    // empty.
    SetCredentialPrompt(nullptr);
    CProxyCredentials objCredentials;
    EXPECT_FALSE(CQuillmoorToolkit::GetSystemProxyCredentials("headless.corp", "R", &objCredentials));
    EXPECT_TRUE(m_capture.Has("Credentials were not provided by user."));
    EXPECT_TRUE(objCredentials.GetUsername().empty());
}

TEST_F(ProxyCredentialsTest, OverLongHandedInValuesAreNotFilledIn)
{
    // 511 characters fit as a shown user name and 512 do not. The 600-character password does not
    // fit either, so that field is left empty with a level-4 warning while the other field is
    // still shown.
    const std::string strLongUser(512, 'u');
    const std::string strLongPassword(600, 'p');
    struct Case
    {
        std::string strUser;
        std::string strPassword;
        std::u16string strShownUser;
        std::u16string strShownPassword;
        const char* szWarning;
    };
    const Case aCases[] = {
        {std::string(511, 'u'), "pw-fits", std::u16string(511, u'u'), u"pw-fits", nullptr},
        {strLongUser, "pw-fits", u"", u"pw-fits",
         "The handed-in proxy user name cannot be filled in (too long or not UTF-8); it is left empty."},
        {"alice", strLongPassword, u"alice", u"",
         "The handed-in proxy password cannot be filled in (too long or not UTF-8); it is left empty."},
    };
    Secret("pw-fits");
    Secret(strLongPassword);
    Secret("pw-after-long");
    for (const Case& c : aCases)
    {
        m_prompt->Script(Answer{CREDENTIAL_PROMPT_OK, u"carol", u"pw-after-long"});
        m_capture.Clear();
        CProxyCredentials objCredentials(CKRString(std::string_view(c.strUser)), CKRString(std::string_view(c.strPassword)));
        // The handed-in pair is treated as refused, so the prompt pre-fills it. The answer "carol"
        // then replaces the entry for long.corp in each case.
        ASSERT_TRUE(CQuillmoorToolkit::GetSystemProxyCredentials("long.corp", "R", &objCredentials));
        EXPECT_EQ(objCredentials, CProxyCredentials("carol", "pw-after-long"));
        // The last prompt shown belongs to this case, since each case adds one.
        const auto shown = m_prompt->GetShown().back();
        EXPECT_EQ(shown.strUsername, c.strShownUser);
        EXPECT_EQ(shown.strPassword, c.strShownPassword);
        if (c.szWarning)
        {
            ASSERT_NE(m_capture.Find(c.szWarning), nullptr) << m_capture.Dump();
            EXPECT_EQ(m_capture.Find(c.szWarning)->nLevel, 4);
        }
    }
}

TEST_F(ProxyCredentialsTest, NullOutputsAreRefused)
{
    // A null output is refused before any prompt, and these two refusals are the only lines
    // logged.
    EXPECT_FALSE(CQuillmoorToolkit::GetSystemProxyCredentials("h", "r", nullptr));
    EXPECT_FALSE(CQuillmoorToolkit::GetCachedProxyCredentials("h", "r", nullptr));
    EXPECT_EQ(m_capture.Texts(),
              (std::vector<std::string>{"Handed in NULL pProxyCredentials", "Handed in NULL pProxyCredentials"}));
    EXPECT_TRUE(m_prompt->GetShown().empty());
}
