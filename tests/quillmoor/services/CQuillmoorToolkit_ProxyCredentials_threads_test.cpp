/*
 * Checks that the proxy credential cache stays consistent when eight threads use it at once. Each
 * thread asks for system credentials on five shared hosts, and a scripted prompt always answers
 * with the same pair. Alongside, each thread caches and reads back its own per-thread entry. At
 * the end, no answer may be wrong, and the prompt count must fall between one per host and one per
 * host per thread.
 */
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "quillmoor/services/CProxyCredentials.h"

#include "ScriptedCredentialPrompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(ProxyCredentialsThreads, CacheStaysWholeUnderConcurrentUse)
{
    ScopedScriptedPrompt prompt;
    prompt->AnswerAlways(ScriptedCredentialPrompt::Answer{CREDENTIAL_PROMPT_OK, u"shared", u"pw-threads"});
    const CProxyCredentials objExpected("shared", "pw-threads");

    constexpr int THREADS = 8;
    constexpr int ROUNDS = 50;
    std::atomic<int> nWrong{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < THREADS; ++t)
    {
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i)
            {
                // i % 5 cycles over five hosts, threads0.corp to threads4.corp; round 7 asks for
                // threads2.corp, so each thread visits every host ten times.
                const CKRString strHost = CKRString::FormatString("threads%d.corp", i % 5);
                CProxyCredentials objCredentials;
                if (!CQuillmoorToolkit::GetSystemProxyCredentials(strHost, "R", &objCredentials) || objCredentials != objExpected)
                    ++nWrong;
                // Writers of other pairs at the same time.
                CQuillmoorToolkit::CacheProxyCredentials(CKRString::FormatString("writer%d.corp", t), "R",
                                      CProxyCredentials(CKRString::FormatString("user%d", i), "pw"));
                CProxyCredentials objRead;
                // Only thread t writes writerT.corp, so the read-back must see this round's user
                // even while the other threads write their own keys.
                if (!CQuillmoorToolkit::GetCachedProxyCredentials(CKRString::FormatString("writer%d.corp", t), "R", &objRead) ||
                    objRead.GetUsername() != CKRString::FormatString("user%d", i))
                    ++nWrong;
            }
        });
    }
    for (std::thread& thread : vecThreads)
        thread.join();
    EXPECT_EQ(nWrong.load(), 0);
    // Each pair was asked at least once and at most once per thread (two threads may ask at once).
    const std::size_t nShown = prompt->GetShown().size();
    // With five distinct hosts, each needs at least one prompt; the upper bound is 5 * 8 = 40.
    EXPECT_GE(nShown, 5u);
    EXPECT_LE(nShown, static_cast<std::size_t>(5 * THREADS));
}
