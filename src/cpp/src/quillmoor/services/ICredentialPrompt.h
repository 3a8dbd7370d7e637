#pragma once
// The prompt that asks the user for a proxy user name and password. The host program supplies
// one (SetCredentialPrompt); a process without a user interface keeps the default, which
// answers as if the user had cancelled, so callers take their "not provided" path.

#include "krcommon/CKRString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Results of ICredentialPrompt::Prompt; any other value is a failure of the prompt itself.
constexpr std::uint32_t CREDENTIAL_PROMPT_OK = 0;
constexpr std::uint32_t CREDENTIAL_PROMPT_CANCELLED = 1223;

// The prompt's user-name and password fields: fixed UTF-16 buffers, so an answer can never
// outgrow them, overwritten with zeros when dropped.
class CCredentialPromptBuffers
{
public:
    // Units per field, the terminator included.
    static constexpr std::size_t FIELD_UNITS = 512;

    enum Field
    {
        FIELD_USERNAME,
        FIELD_PASSWORD,
    };

    CCredentialPromptBuffers() = default;
    ~CCredentialPromptBuffers();
    CCredentialPromptBuffers(const CCredentialPromptBuffers&) = delete;
    CCredentialPromptBuffers& operator=(const CCredentialPromptBuffers&) = delete;

    // False, and the field left as it was, when the text has FIELD_UNITS units or more.
    bool Set(Field eField, std::u16string_view svText);
    // Up to the terminator.
    std::u16string_view Get(Field eField) const;

    // UTF-8 forms. SetUTF8 is false for invalid UTF-8 or a text too long for the field;
    // GetUTF8 is false when the field does not hold valid UTF-16. Neither logs the text.
    bool SetUTF8(Field eField, const CKRString& strText);
    bool GetUTF8(Field eField, CKRString& rStrText) const;

    // Zeros both fields.
    void Clear();

private:
    char16_t* FieldData(Field eField) { return eField == FIELD_USERNAME ? m_szUsername : m_szPassword; }
    const char16_t* FieldData(Field eField) const
    {
        return eField == FIELD_USERNAME ? m_szUsername : m_szPassword;
    }

    char16_t m_szUsername[FIELD_UNITS] = {};
    char16_t m_szPassword[FIELD_UNITS] = {};
};

class ICredentialPrompt
{
public:
    virtual ~ICredentialPrompt();

    // Shows strMessage (with an empty caption) and waits for the user. The fields come in
    // filled with the credentials to offer, or empty, and hold the answer when the result is
    // CREDENTIAL_PROMPT_OK. Called from any thread, possibly from two at once.
    virtual std::uint32_t Prompt(const CKRString& strMessage, CCredentialPromptBuffers& rFields) = 0;
};

// The process's prompt (never null).
std::shared_ptr<ICredentialPrompt> GetCredentialPrompt();
// Null puts the default back.
void SetCredentialPrompt(std::shared_ptr<ICredentialPrompt> spPrompt);
