#pragma once
// One instance's browser host: opens its streams through the host and keeps the scripting
// objects the page holds until the plug-in object lets them go.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include <memory>
#include <vector>

namespace qph {

class CHostCore;

class CHostBrowserHost : public qpk::CBrowserHost
{
public:
    explicit CHostBrowserHost(std::weak_ptr<CHostCore> wpCore);

    std::shared_ptr<qpk::CBrowserStream> openStream(const std::string& strUrl,
                                                    const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache,
                                                    bool bSeekable, std::size_t nBufferSize) override;
    void freeRetainedObjects() override;

    // Held for the page until freeRetainedObjects; plug-in thread only.
    void retain(const std::shared_ptr<qpk::CScriptObject>& spObject);

private:
    const std::weak_ptr<CHostCore> m_wpCore;
    std::vector<std::shared_ptr<qpk::CScriptObject>> m_vecRetained;
};

} // namespace qph
