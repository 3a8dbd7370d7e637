/*
 * Keeps the process's one credential prompt and the fixed UTF-16 fields that carry a user name and
 * password through it. A mutex-guarded slot holds the prompt; it starts as a prompt that always
 * answers cancelled, and setting null puts that default back, so a caller never gets null. The
 * field buffers wipe themselves on every overwrite and on destruction. The UTF-8 forms convert
 * through temporary strings that are wiped before they are dropped.
 */
#include "quillmoor/services/ICredentialPrompt.h"

#include <openssl/crypto.h>
#include <utf8cpp/utf8.h>

#include <iterator>
#include <mutex>
#include <string>

namespace {

// Answers as a user who closes the prompt would.
class CNoCredentialPrompt : public ICredentialPrompt
{
public:
    std::uint32_t Prompt(const CKRString&, CCredentialPromptBuffers&) override { return CREDENTIAL_PROMPT_CANCELLED; }
};

// Guards the slot, so a read and a replacement never overlap.
std::mutex s_mutexPrompt;
std::shared_ptr<ICredentialPrompt>& PromptSlot()
{
    // Made on first use, so the slot holds the cancelling default until a host installs its own.
    static std::shared_ptr<ICredentialPrompt> s_spPrompt = std::make_shared<CNoCredentialPrompt>();
    return s_spPrompt;
}

void WipeWide(std::u16string& rStr)
{
    // Grows to the capacity first, so the wipe covers the whole allocation and not just the
    // current text.
    rStr.resize(rStr.capacity());
    OPENSSL_cleanse(rStr.data(), rStr.size() * sizeof(char16_t));
    rStr.clear();
}

} // namespace

ICredentialPrompt::~ICredentialPrompt() = default;

std::shared_ptr<ICredentialPrompt> GetCredentialPrompt()
{
    std::lock_guard<std::mutex> lock(s_mutexPrompt);
    // Returns a copy, so a prompt that is replaced while a caller uses it stays alive until that
    // caller is done.
    return PromptSlot();
}

void SetCredentialPrompt(std::shared_ptr<ICredentialPrompt> spPrompt)
{
    std::lock_guard<std::mutex> lock(s_mutexPrompt);
    PromptSlot() = spPrompt ? std::move(spPrompt) : std::make_shared<CNoCredentialPrompt>();
}

CCredentialPromptBuffers::~CCredentialPromptBuffers()
{
    Clear();
}

void CCredentialPromptBuffers::Clear()
{
    OPENSSL_cleanse(m_szUsername, sizeof(m_szUsername));
    OPENSSL_cleanse(m_szPassword, sizeof(m_szPassword));
}

bool CCredentialPromptBuffers::Set(Field eField, std::u16string_view svText)
{
    // The terminator must still fit: 511 units are stored, 512 are refused.
    if (svText.size() >= FIELD_UNITS)
        return false;
    char16_t* pField = FieldData(eField);
    // The whole field is zeroed first, so no tail of a longer earlier text remains and the new
    // text ends in a zero.
    OPENSSL_cleanse(pField, FIELD_UNITS * sizeof(char16_t));
    svText.copy(pField, svText.size());
    return true;
}

std::u16string_view CCredentialPromptBuffers::Get(Field eField) const
{
    const char16_t* pField = FieldData(eField);
    // Bounded: a prompt that filled every unit still ends at the field's end.
    const char16_t* pEnd = std::char_traits<char16_t>::find(pField, FIELD_UNITS, u'\0');
    return std::u16string_view(pField, pEnd ? static_cast<std::size_t>(pEnd - pField) : FIELD_UNITS);
}

bool CCredentialPromptBuffers::SetUTF8(Field eField, const CKRString& strText)
{
    // The unchecked conversion below relies on this whole-text check.
    if (KRValidUTF8PrefixLength(strText.data(), strText.size()) != strText.size())
        return false;
    std::u16string strWide;
    // A UTF-8 text never needs more UTF-16 units than it has bytes, so no reallocation leaves an
    // unwiped copy behind.
    strWide.reserve(strText.size() + 1);
    utf8::unchecked::utf8to16(strText.begin(), strText.end(), std::back_inserter(strWide));
    const bool bSet = Set(eField, strWide);
    WipeWide(strWide);
    return bSet;
}

bool CCredentialPromptBuffers::GetUTF8(Field eField, CKRString& rStrText) const
{
    const std::u16string_view svField = Get(eField);
    CKRString strText;
    // Reserved up front so no partial copy is left behind by a reallocation.
    strText.reserve(svField.size() * 3 + 1);
    bool bValid = true;
    try
    {
        utf8::utf16to8(svField.begin(), svField.end(), std::back_inserter(strText));
    }
    catch (const utf8::exception&)
    {
        bValid = false;
    }
    bValid = bValid && KRValidUTF8PrefixLength(strText.data(), strText.size()) == strText.size();
    if (bValid)
        rStrText.swap(strText);
    // After the swap, strText holds what rStrText held before, so the old value is wiped too; on
    // failure this wipes the partial conversion.
    OPENSSL_cleanse(strText.data(), strText.size());
    return bValid;
}
