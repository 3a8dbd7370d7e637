#pragma once
// A prompt that answers from a script and records what it was shown; installed for the life
// of the object, the default prompt put back afterwards.

#include "quillmoor/services/ICredentialPrompt.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class ScriptedCredentialPrompt : public ICredentialPrompt
{
public:
    struct Answer
    {
        std::uint32_t uResult = CREDENTIAL_PROMPT_OK;
        std::u16string strUsername;
        std::u16string strPassword;
    };
    struct Shown
    {
        std::string strMessage;
        std::u16string strUsername; // as filled in when the prompt opened
        std::u16string strPassword;
    };

    // Answers are used in order; once they run out the prompt answers cancelled.
    void Script(Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dequeAnswers.push_back(std::move(answer));
    }
    // Every prompt is answered with this one, without using up the script.
    void AnswerAlways(Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAlways = true;
        m_always = std::move(answer);
    }
    std::vector<Shown> GetShown() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecShown;
    }

    std::uint32_t Prompt(const CKRString& strMessage, CCredentialPromptBuffers& rFields) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecShown.push_back(Shown{strMessage.ToStdString(),
                                   std::u16string(rFields.Get(CCredentialPromptBuffers::FIELD_USERNAME)),
                                   std::u16string(rFields.Get(CCredentialPromptBuffers::FIELD_PASSWORD))});
        Answer answer;
        if (m_bAlways)
            answer = m_always;
        else if (!m_dequeAnswers.empty())
        {
            answer = m_dequeAnswers.front();
            m_dequeAnswers.pop_front();
        }
        else
            return CREDENTIAL_PROMPT_CANCELLED;
        if (answer.uResult == CREDENTIAL_PROMPT_OK)
        {
            rFields.Set(CCredentialPromptBuffers::FIELD_USERNAME, answer.strUsername);
            rFields.Set(CCredentialPromptBuffers::FIELD_PASSWORD, answer.strPassword);
        }
        return answer.uResult;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<Answer> m_dequeAnswers;
    bool m_bAlways = false;
    Answer m_always;
    std::vector<Shown> m_vecShown;
};

// Installs a scripted prompt for a scope.
class ScopedScriptedPrompt
{
public:
    ScopedScriptedPrompt() : m_spPrompt(std::make_shared<ScriptedCredentialPrompt>()) { SetCredentialPrompt(m_spPrompt); }
    ~ScopedScriptedPrompt() { SetCredentialPrompt(nullptr); }
    ScopedScriptedPrompt(const ScopedScriptedPrompt&) = delete;
    ScopedScriptedPrompt& operator=(const ScopedScriptedPrompt&) = delete;

    ScriptedCredentialPrompt* operator->() const { return m_spPrompt.get(); }

private:
    std::shared_ptr<ScriptedCredentialPrompt> m_spPrompt;
};
