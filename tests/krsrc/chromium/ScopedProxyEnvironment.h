/*
 * Saves and unsets eight proxy variables at construction, then at destruction sets each saved one
 * back and unsets the rest, so a value put in with Set during the scope is undone either way.
 * Copying is deleted so only one object restores them.
 */
#pragma once
// Clears every proxy variable for a test and puts the old values back afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class ScopedProxyEnvironment
{
public:
    ScopedProxyEnvironment()
    {
        for (const char* szName : NAMES)
        {
            if (const char* szValue = std::getenv(szName))
                m_mapSaved[szName] = szValue;
            ::unsetenv(szName);
        }
    }
    ~ScopedProxyEnvironment()
    {
        for (const char* szName : NAMES)
        {
            const auto it = m_mapSaved.find(szName);
            if (it == m_mapSaved.end())
                ::unsetenv(szName);
            else
                ::setenv(szName, it->second.c_str(), 1);
        }
    }
    ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
    ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

    void Set(const char* szName, const std::string& strValue) { ::setenv(szName, strValue.c_str(), 1); }

private:
    // Both spellings are listed because the lower and upper case names are separate variables.
    static constexpr const char* NAMES[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                            "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    std::map<std::string, std::string> m_mapSaved;
};
