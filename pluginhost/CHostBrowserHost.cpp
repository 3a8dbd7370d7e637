/*
 * Links a plug-in instance back to the host: stream requests reach the core through a weak
 * pointer, and scripting objects the page called stay alive here until freeRetainedObjects.
 */
#include "pluginhost/internal/CHostBrowserHost.h"

#include "pluginhost/internal/CHostCore.h"

#include <algorithm>

namespace qph {

CHostBrowserHost::CHostBrowserHost(std::weak_ptr<CHostCore> wpCore) : m_wpCore(std::move(wpCore))
{
}

std::shared_ptr<qpk::CBrowserStream> CHostBrowserHost::openStream(const std::string& strUrl,
                                                                  const std::shared_ptr<qpk::CEventSink>& spSink,
                                                                  bool bCache, bool bSeekable, std::size_t nBufferSize)
{
    std::shared_ptr<CHostCore> spCore = m_wpCore.lock();
    // Empty when the core is gone or there is no sink to report to.
    if (!spCore || !spSink)
        return {};
    return spCore->openStream(strUrl, spSink, bCache, bSeekable, nBufferSize);
}

void CHostBrowserHost::freeRetainedObjects()
{
    // Moved out first: a scripting object's destructor may reach back here.
    std::vector<std::shared_ptr<qpk::CScriptObject>> vecRetained;
    // The references drop when the local vector leaves scope; a retain made meanwhile lands in the
    // emptied member.
    vecRetained.swap(m_vecRetained);
}

void CHostBrowserHost::retain(const std::shared_ptr<qpk::CScriptObject>& spObject)
{
    // Compared by pointer, so each object is held once however often it is called.
    if (std::find(m_vecRetained.begin(), m_vecRetained.end(), spObject) == m_vecRetained.end())
        m_vecRetained.push_back(spObject);
}

} // namespace qph
