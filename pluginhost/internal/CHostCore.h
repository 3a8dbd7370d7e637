#pragma once
// What CPluginHost runs on the plug-in thread: the loaded module, the instances with their
// windows and browser hosts, and the stream sources.

#include "pluginhost/CPluginHost.h"
#include "pluginhost/internal/CHostBrowserHost.h"
#include "pluginhost/internal/CHostWindow.h"
#include "pluginhost/internal/CPluginThread.h"

#include "krsrc/pluginkit/CModuleInterface.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qph {

class CHostCore : public std::enable_shared_from_this<CHostCore>
{
public:
    CHostCore();

    const std::shared_ptr<CPluginThread>& getThread() const { return m_spThread; }

    // Everything below but addSource runs on the plug-in thread.
    bool load(const std::string& strPath, std::string& rStrError);
    bool unload(std::string& rStrError);
    bool isLoaded() const { return m_pModule != nullptr; }
    void setCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spPrompt);
    void addSource(const std::string& strUrl, CStreamSource source);

    bool hasInstance(const std::string& strId);
    bool embed(const std::string& strId, const std::string& strMimeType, const CParamList& params,
               std::string& rStrError);
    bool attach(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError);
    bool resize(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError);
    bool detach(const std::string& strId, std::string& rStrError);
    bool call(const std::string& strId, const std::string& strMethod, const qpk::CHostValueList& args,
              qpk::CHostValue& rResult, std::string& rStrError);
    bool paint(const std::string& strId, std::string& rStrError);
    bool destroy(const std::string& strId, std::string& rStrError);
    std::shared_ptr<CHostWindow> getWindow(const std::string& strId);

    // For the browser hosts: empty when the URL has neither a source nor a file:// form.
    std::shared_ptr<qpk::CBrowserStream> openStream(const std::string& strUrl,
                                                    const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache,
                                                    bool bSeekable, std::size_t nBufferSize);

    // Destroys every instance, in the order they were embedded.
    void destroyAll();

private:
    struct CInstance
    {
        std::string m_strId;
        std::shared_ptr<qpk::CPluginObject> m_spObject;
        std::shared_ptr<CHostBrowserHost> m_spBrowserHost;
        std::shared_ptr<CHostWindow> m_spWindow; // while attached
    };

    CInstance* find(const std::string& strId, std::string& rStrError);
    // The instance's window; empty with the reason when it has none.
    std::shared_ptr<CHostWindow> findWindow(const std::string& strId, std::string& rStrError);
    void log(const std::string& strMessage);

    const std::shared_ptr<CPluginThread> m_spThread;
    const qpk::CModuleInterface* m_pModule = nullptr;
    std::vector<CInstance> m_vecInstances; // in the order they were embedded
    std::uint32_t m_nLastWindowHandle = 0x100;

    std::shared_ptr<qpk::CCredentialPrompt> m_spPrompt;
    std::mutex m_mutex; // the sources, added from any thread
    std::map<std::string, std::shared_ptr<const CStreamSource>> m_mapSources;
};

} // namespace qph
