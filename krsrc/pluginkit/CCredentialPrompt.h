#pragma once
// The host's prompt for a proxy user name and password, handed to the module. A host without a
// user interface answers as a user who cancels.

#include <cstdint>
#include <string>

namespace qpk {

// Answers of CCredentialPrompt::prompt; any other value is a failure of the prompt itself.
constexpr std::uint32_t CREDENTIAL_PROMPT_OK = 0;
constexpr std::uint32_t CREDENTIAL_PROMPT_CANCELLED = 1223;

class CCredentialPrompt
{
public:
    virtual ~CCredentialPrompt() = default;

    // Shows the message and waits for the user. The two texts (UTF-8) come in with the
    // credentials to offer, or empty, and hold the answer when the result is
    // CREDENTIAL_PROMPT_OK. Called from any thread, possibly from two at once. The module wipes
    // the texts after use; the prompt keeps no copy.
    virtual std::uint32_t prompt(const std::string& strMessage, std::string& rStrUserName,
                                 std::string& rStrPassword) = 0;
};

} // namespace qpk
