#include "quillmoor/services/CQuillmoorToolkit.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/services/ICredentialPrompt.h"
#include "quillmoor/services/CProxyCredentials.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

using ProxyKey = std::pair<CKRString, CKRString>; // proxy host, realm

// This mutex guards every access to the map that Cache returns. The map is a function-local
// static, built on first use.
std::mutex s_mutexCache;
std::map<ProxyKey, CProxyCredentials>& Cache()
{
    static std::map<ProxyKey, CProxyCredentials> s_mapCache;
    return s_mapCache;
}

// "DOMAIN\user" gives "user". False when either side of the backslash is empty or a second
// backslash follows.
bool StripDomain(const CKRString& strFullName, CKRString& rStrUser)
{
    // Called only when a backslash is present. "CORP\alice" passes, while "\alice", "CORP\" and
    // "A\B\c" are refused.
    const std::size_t nSlash = strFullName.find('\\');
    if (nSlash == 0 || nSlash + 1 >= strFullName.size() || strFullName.find('\\', nSlash + 1) != CKRString::npos)
        return false;
    // Copies everything after the backslash, through to the end of the name.
    rStrUser.assign(strFullName, nSlash + 1, CKRString::npos);
    return true;
}

// Offers the handed-in value in the prompt; one that does not fit is left out, not cut.
void FillField(CCredentialPromptBuffers& rFields, CCredentialPromptBuffers::Field eField, const CKRString& strValue,
               const char* szWhat)
{
    if (!rFields.SetUTF8(eField, strValue))
        KR_LOG(QUILLMOOR, LVL_WARN,
               "The handed-in proxy %s cannot be filled in (too long or not UTF-8); it is left empty.", szWhat);
}

// Reads the answer out of the prompt's fields.
bool ReadAnswer(const CCredentialPromptBuffers& fields, CKRString& rStrUsername, CKRString& rStrPassword)
{
    // Both fields must read as UTF-8. On failure, the partly read name is wiped before returning.
    CKRString strFullName;
    if (!fields.GetUTF8(CCredentialPromptBuffers::FIELD_USERNAME, strFullName) ||
        !fields.GetUTF8(CCredentialPromptBuffers::FIELD_PASSWORD, rStrPassword))
    {
        WipeString(strFullName);
        return false;
    }
    bool bRead = true;
    // A name without a backslash is taken whole, and the swap avoids making another copy of it. A
    // name with a backslash must pass StripDomain, or the whole answer fails.
    if (strFullName.find('\\') == CKRString::npos)
        rStrUsername.swap(strFullName);
    else
        bRead = !KR_CALL_FAILED(StripDomain(strFullName, rStrUsername));
    WipeString(strFullName);
    return bRead;
}

bool PromptForCredentials(const CKRString& strMessage, CProxyCredentials* pProxyCredentials)
{
    if (KR_HANDED_IN_NULL(pProxyCredentials))
        return false;
    CCredentialPromptBuffers fields;
    // Fields are prefilled only on a retry after a refusal; a first prompt starts with empty
    // fields.
    if (!pProxyCredentials->GetUsername().empty())
    {
        FillField(fields, CCredentialPromptBuffers::FIELD_USERNAME, pProxyCredentials->GetUsername(), "user name");
        FillField(fields, CCredentialPromptBuffers::FIELD_PASSWORD, pProxyCredentials->GetPassword(), "password");
    }

    KR_LOG(QUILLMOOR, LVL_INFO, "Prompting for proxy credentials.");
    // The call waits for the user. Cancelling is an ordinary refusal logged at info level; any
    // other result that is not OK is logged as an error with its code.
    const std::uint32_t dwResult = GetCredentialPrompt()->Prompt(strMessage, fields);
    if (dwResult == CREDENTIAL_PROMPT_CANCELLED)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Credentials were not provided by user.");
        return false;
    }
    if (dwResult != CREDENTIAL_PROMPT_OK)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to prompt for credential.  dwResult=0x%08X", dwResult);
        return false;
    }

    CKRString strUsername;
    CKRString strPassword;
    bool bAnswered = !KR_CALL_FAILED(ReadAnswer(fields, strUsername, strPassword));
    // Credentials count as given only with a user name; an empty one would be cached and
    // returned forever after without asking again.
    if (bAnswered && strUsername.empty())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "Credentials were not provided by user.");
        bAnswered = false;
    }
    // This is the only place the caller's credentials change, so on a cancel, a failure or an
    // empty name they stay as handed in.
    if (bAnswered)
    {
        pProxyCredentials->SetUsername(strUsername);
        pProxyCredentials->SetPassword(strPassword);
    }
    // The local copies are wiped whether or not they were handed over.
    WipeString(strUsername);
    WipeString(strPassword);
    return bAnswered;
}

} // namespace

bool CQuillmoorToolkit::GetCachedProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                               CProxyCredentials* pProxyCredentials)
{
    if (KR_HANDED_IN_NULL(pProxyCredentials))
        return false;
    // The lock is held across the find and the copy, so a concurrent CacheProxyCredentials cannot
    // change the entry in the middle of the copy.
    std::lock_guard<std::mutex> lock(s_mutexCache);
    const auto it = Cache().find(ProxyKey(strProxyHost, strProxyRealm));
    if (it == Cache().end())
        return false;
    *pProxyCredentials = it->second;
    return true;
}

bool CQuillmoorToolkit::CacheProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                           const CProxyCredentials& objProxyCredentials)
{
    std::lock_guard<std::mutex> lock(s_mutexCache);
    // operator[] inserts a default entry when the pair is new, and the assignment then replaces
    // any earlier credentials for it.
    Cache()[ProxyKey(strProxyHost, strProxyRealm)] = objProxyCredentials;
    return true;
}

bool CQuillmoorToolkit::GetSystemProxyCredentials(const CKRString& strProxyHost, const CKRString& strProxyRealm,
                               CProxyCredentials* pProxyCredentials)
{
    if (KR_HANDED_IN_NULL(pProxyCredentials))
        return false;

    CKRString strPromptMsg;
    // A non-empty user name marks a retry after the proxy refused these credentials.
    if (!pProxyCredentials->GetUsername().empty())
    {
        // The proxy refused these, so the cache (which may hold them) is passed over.
        strPromptMsg = CKRString::FormatString("That username/password combination is invalid.  Please enter a valid "
                                               "username and password for proxy server %s.",
                                               strProxyHost.c_str());
    }
    else
    {
        strPromptMsg = CKRString::FormatString(
            "Proxy server %s requires a username and password. Proxy server says: %s", strProxyHost.c_str(),
            strProxyRealm.c_str());
        // A hit returns without prompting. On a miss, GetCachedProxyCredentials leaves the
        // credentials untouched, and the prompt follows.
        if (GetCachedProxyCredentials(strProxyHost, strProxyRealm, pProxyCredentials))
            return true;
    }

    // The prompt runs without the cache lock: it waits for the user. It changes the
    // credentials only when it has an answer.
    if (KR_CALL_FAILED(PromptForCredentials(strPromptMsg, pProxyCredentials)))
        return false;
    // The answer just given is cached for the pair. The result is ignored, because
    // CacheProxyCredentials always returns true.
    static_cast<void>(KR_CALL_FAILED(CacheProxyCredentials(strProxyHost, strProxyRealm, *pProxyCredentials)));
    return true;
}
