/*
 * Adapts the host's credential prompt to the library's. The offered fields become UTF-8 strings
 * for the host. An OK answer is written back into the fixed fields. Every temporary copy of a name
 * or password is wiped before it goes out of scope.
 */
#include "src/plugin/projects/QuillmoorPlayer/CHostCredentialPrompt.h"

#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"

#include <openssl/crypto.h>

#include <string>

namespace {

// Overwrites the whole buffer the text ever used.
void Wipe(std::string& rStr)
{
    rStr.resize(rStr.capacity());
    OPENSSL_cleanse(rStr.data(), rStr.size());
    rStr.clear();
}

// Wipes only the string's current size.
void Wipe(CKRString& rStr)
{
    OPENSSL_cleanse(rStr.data(), rStr.size());
    rStr.clear();
}

} // namespace

CHostCredentialPrompt::CHostCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spHostPrompt)
    : m_spHostPrompt(std::move(spHostPrompt))
{
}

void CHostCredentialPrompt::Install(std::shared_ptr<qpk::CCredentialPrompt> spHostPrompt)
{
    if (!spHostPrompt)
    {
        // Null restores the default prompt, which always answers cancelled.
        SetCredentialPrompt(nullptr);
        return;
    }
    SetCredentialPrompt(std::make_shared<CHostCredentialPrompt>(std::move(spHostPrompt)));
}

std::uint32_t CHostCredentialPrompt::Prompt(const CKRString& strMessage, CCredentialPromptBuffers& rFields)
{
    CKRString strOfferedName;
    CKRString strOfferedPassword;
    // Fields that hold no valid text offer nothing.
    if (!rFields.GetUTF8(CCredentialPromptBuffers::FIELD_USERNAME, strOfferedName))
        strOfferedName.clear();
    if (!rFields.GetUTF8(CCredentialPromptBuffers::FIELD_PASSWORD, strOfferedPassword))
        strOfferedPassword.clear();
    // The host takes std::string, so the text is copied and the CKRString copies are wiped at
    // once.
    std::string strName(strOfferedName.c_str(), strOfferedName.size());
    std::string strPassword(strOfferedPassword.c_str(), strOfferedPassword.size());
    Wipe(strOfferedName);
    Wipe(strOfferedPassword);

    const std::uint32_t nResult = m_spHostPrompt->prompt(strMessage.ToStdString(), strName,
                                                         strPassword);
    // Results other than OK, such as a cancel, pass through unchanged and leave the fields as they
    // came in.
    std::uint32_t nAnswer = nResult;
    if (nResult == qpk::CREDENTIAL_PROMPT_OK)
    {
        CKRString strAnswerName(strName.c_str(), strName.size());
        CKRString strAnswerPassword(strPassword.c_str(), strPassword.size());
        // Both fields must fit; if either does not, both are cleared, so no half answer is left
        // behind.
        if (KR_CALL_FAILED(rFields.SetUTF8(CCredentialPromptBuffers::FIELD_USERNAME, strAnswerName)) ||
            KR_CALL_FAILED(rFields.SetUTF8(CCredentialPromptBuffers::FIELD_PASSWORD, strAnswerPassword)))
        {
            rFields.Clear();
            nAnswer = CREDENTIAL_PROMPT_ANSWER_TOO_LONG;
        }
        Wipe(strAnswerName);
        Wipe(strAnswerPassword);
    }
    // Wiped on every path, whether the host answered OK or not.
    Wipe(strName);
    Wipe(strPassword);
    return nAnswer;
}
