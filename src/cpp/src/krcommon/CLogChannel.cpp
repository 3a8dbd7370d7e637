#include "krcommon/CLogChannel.h"

#include <map>

namespace {

// Created on first use, so channels of any translation unit may register during static
// construction in any order.
struct ChannelRegistry
{
    int nNextId = 0;
    std::map<CKRString, CLogChannel*> mapByName;
};

ChannelRegistry& Registry()
{
    static ChannelRegistry* s_pRegistry = new ChannelRegistry();
    return *s_pRegistry;
}

} // namespace

CLogChannel::CLogChannel(const char* szName, int nMaxOutputLogLevel)
    : m_nId(Registry().nNextId++), m_strName(szName), m_nMaxOutputLogLevel(nMaxOutputLogLevel)
{
    Registry().mapByName[m_strName] = this;
}

CLogChannel::~CLogChannel()
{
    auto it = Registry().mapByName.find(m_strName);
    if (it != Registry().mapByName.end() && it->second == this)
        Registry().mapByName.erase(it);
}

CLogChannel* CLogChannel::FindByName(const CKRString& strName)
{
    auto it = Registry().mapByName.find(strName);
    return it == Registry().mapByName.end() ? nullptr : it->second;
}
