#pragma once
// The platform library's credential prompt over the one the host hands the module.

#include "krsrc/pluginkit/CCredentialPrompt.h"
#include "quillmoor/services/ICredentialPrompt.h"

#include <memory>

class CHostCredentialPrompt : public ICredentialPrompt
{
public:
    // Answered when the host's answer does not fit the prompt's fields.
    static constexpr std::uint32_t CREDENTIAL_PROMPT_ANSWER_TOO_LONG = 122;

    explicit CHostCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spHostPrompt);

    std::uint32_t Prompt(const CKRString& strMessage, CCredentialPromptBuffers& rFields) override;

    // Makes the host's prompt the process's; empty puts the default (no credentials) back.
    static void Install(std::shared_ptr<qpk::CCredentialPrompt> spHostPrompt);

private:
    std::shared_ptr<qpk::CCredentialPrompt> m_spHostPrompt;
};
