/*
 * Runs one loaded plug-in module and the instances it makes, each kept under a string id with its
 * plug-in object, browser host and optional window. Calls go in order: load, then embed, then
 * attach, call, paint, resize or detach, and last destroy or unload. unload destroys every
 * remaining instance before the module cleans up. Windows and streams share the core's one plug-in
 * thread. The mutex guards only the stream source map, which addSource fills and openStream reads.
 */
#include "pluginhost/internal/CHostCore.h"

#include "pluginhost/internal/CHostModule.h"
#include "pluginhost/internal/CHostStream.h"
#include "pluginhost/internal/HostLogSource.h"

#include "krsrc/pluginkit/CKitLog.h"

#include <algorithm>
#include <cctype>

namespace qph {

namespace {

constexpr const char* SZ_FILE_SCHEME = "file://";

// The path of a file:// URL ("file:///path" or "file://localhost/path", %XX decoded); false for
// any other URL.
bool FileUrlPath(const std::string& strUrl, std::string& rStrPath)
{
    if (strUrl.rfind(SZ_FILE_SCHEME, 0) != 0)
        return false;
    std::string strRest = strUrl.substr(std::string(SZ_FILE_SCHEME).size());
    if (strRest.rfind("localhost/", 0) == 0)
        strRest.erase(0, std::string("localhost").size());
    if (strRest.empty() || strRest[0] != '/')
        return false;
    std::string strPath;
    for (std::size_t i = 0; i < strRest.size(); ++i)
    {
        // Only a '%' followed by two hex digits is decoded; "%zz" or a '%' too near the end is
        // copied as it stands.
        if (strRest[i] == '%' && i + 2 < strRest.size() && std::isxdigit(static_cast<unsigned char>(strRest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(strRest[i + 2])))
        {
            strPath += static_cast<char>(std::stoi(strRest.substr(i + 1, 2), nullptr, 16));
            i += 2;
            continue;
        }
        strPath += strRest[i];
    }
    if (strPath.find('\0') != std::string::npos)
        return false;
    rStrPath = strPath;
    return true;
}

} // namespace

// The plug-in thread exists from construction, so every window and stream made later shares this
// one.
CHostCore::CHostCore() : m_spThread(std::make_shared<CPluginThread>())
{
}

void CHostCore::log(const std::string& strMessage)
{
    QPK_LOG_INFO(SZ_HOST_LOG_SOURCE, strMessage);
}

bool CHostCore::load(const std::string& strPath, std::string& rStrError)
{
    // One module at a time; unload must come first.
    if (m_pModule != nullptr)
    {
        rStrError = "A module is loaded already";
        return false;
    }
    const qpk::CModuleInterface* pModule = CHostModule::Open(strPath, rStrError);
    if (pModule == nullptr)
        return false;
    m_pModule = pModule;
    // The host's own lines go where the module's kit lines go.
    qpk::CKitLog::setBackEnd(pModule->m_pLogBackEnd);
    // The prompt setter is optional in a module's interface; a prompt set before loading is handed
    // over before start-up.
    if (pModule->m_pfSetCredentialPrompt != nullptr)
        pModule->m_pfSetCredentialPrompt(m_spPrompt);
    // Start-up runs only after the log back end and the prompt are in place.
    pModule->m_pfStartUp();
    log("Loaded the module " + strPath);
    return true;
}

bool CHostCore::unload(std::string& rStrError)
{
    if (m_pModule == nullptr)
    {
        rStrError = "No module is loaded";
        return false;
    }
    // Every instance is destroyed before the module's clean-up, so their objects are released
    // first.
    destroyAll();
    log("Unloading the module");
    m_pModule->m_pfCleanUp();
    // The library itself stays mapped, since CHostModule never closes it; only the interface
    // pointer is dropped.
    m_pModule = nullptr;
    return true;
}

void CHostCore::setCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spPrompt)
{
    // Kept so that a module loaded later still gets it; passed on at once when the loaded module
    // takes prompts.
    m_spPrompt = std::move(spPrompt);
    if (m_pModule != nullptr && m_pModule->m_pfSetCredentialPrompt != nullptr)
        m_pModule->m_pfSetCredentialPrompt(m_spPrompt);
}

void CHostCore::addSource(const std::string& strUrl, CStreamSource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later source for the same URL replaces the earlier one; it is shared as const, so
    // openStream can use it after releasing the lock.
    m_mapSources[strUrl] = std::make_shared<const CStreamSource>(std::move(source));
}

// Linear search by id; the pointer stays valid only until m_vecInstances next grows or shrinks.
CHostCore::CInstance* CHostCore::find(const std::string& strId, std::string& rStrError)
{
    for (CInstance& instance : m_vecInstances)
    {
        if (instance.m_strId == strId)
            return &instance;
    }
    rStrError = "No instance '" + strId + "'";
    return nullptr;
}

bool CHostCore::hasInstance(const std::string& strId)
{
    std::string strIgnored;
    return find(strId, strIgnored) != nullptr;
}

std::shared_ptr<CHostWindow> CHostCore::findWindow(const std::string& strId, std::string& rStrError)
{
    CInstance* pInstance = find(strId, rStrError);
    if (pInstance == nullptr)
        return {};
    // The instance exists but has no window, so the error is set and the empty pointer is
    // returned.
    if (!pInstance->m_spWindow)
        rStrError = "The instance '" + strId + "' has no window";
    return pInstance->m_spWindow;
}

bool CHostCore::embed(const std::string& strId, const std::string& strMimeType, const CParamList& params,
                      std::string& rStrError)
{
    if (m_pModule == nullptr)
    {
        rStrError = "No module is loaded";
        return false;
    }
    // Ids stay unique, and find relies on that to return the one match.
    if (hasInstance(strId))
    {
        rStrError = "The instance '" + strId + "' exists already";
        return false;
    }
    CInstance instance;
    instance.m_strId = strId;
    // The module chooses by MIME type; an empty object means it does not handle that type.
    instance.m_spObject = m_pModule->m_pfCreatePlugin(strMimeType);
    if (!instance.m_spObject)
    {
        rStrError = "The module made no plug-in object for '" + strMimeType + "'";
        return false;
    }
    // Weak, so the browser host never keeps the core alive; if no shared_ptr owns the core, the
    // weak pointer is empty and streams through it come back empty.
    instance.m_spBrowserHost = std::make_shared<CHostBrowserHost>(weak_from_this());
    qpk::CPluginObject::ParamMap mapParams;
    // Each parameter value reaches the plug-in object as a text host value.
    for (const auto& [strName, strValue] : params)
        mapParams[strName] = qpk::CHostValue(strValue);
    // The host is set before the parameters, and the instance is listed last, so a failure above
    // lists nothing.
    instance.m_spObject->setHost(instance.m_spBrowserHost);
    instance.m_spObject->setParams(std::move(mapParams));
    m_vecInstances.push_back(std::move(instance));
    log("Embedded the instance " + strId + " of " + strMimeType);
    return true;
}

bool CHostCore::attach(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError)
{
    CInstance* pInstance = find(strId, rStrError);
    if (pInstance == nullptr)
        return false;
    if (pInstance->m_spWindow)
    {
        rStrError = "The instance '" + strId + "' has a window already";
        return false;
    }
    if (nWidth < 0 || nHeight < 0)
    {
        rStrError = "A window cannot have a negative size";
        return false;
    }
    // The pre-increment counts handles from 1, and this core never reuses one: the first window
    // gets 1 and the next gets 2, even after a detach.
    auto spWindow = std::make_shared<CHostWindow>(++m_nLastWindowHandle, nWidth, nHeight, m_spThread);
    // Stored before attachTo runs, so getWindow already finds it while attachTo runs.
    pInstance->m_spWindow = spWindow;
    log("Attached a window " + std::to_string(nWidth) + "x" + std::to_string(nHeight) + " to the instance " + strId);
    // The instance may be destroyed by its own handler; the window is held here meanwhile.
    std::shared_ptr<qpk::CPluginObject> spObject = pInstance->m_spObject;
    spWindow->attachTo(spObject);
    return true;
}

bool CHostCore::resize(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError)
{
    std::shared_ptr<CHostWindow> spWindow = findWindow(strId, rStrError);
    if (!spWindow)
        return false;
    if (nWidth < 0 || nHeight < 0)
    {
        rStrError = "A window cannot have a negative size";
        return false;
    }
    spWindow->resize(nWidth, nHeight);
    return true;
}

bool CHostCore::detach(const std::string& strId, std::string& rStrError)
{
    std::shared_ptr<CHostWindow> spWindow = findWindow(strId, rStrError);
    if (!spWindow)
        return false;
    // This find cannot fail, because findWindow just found the instance; the instance drops its
    // window first, while spWindow keeps the window alive through detach.
    find(strId, rStrError)->m_spWindow.reset();
    spWindow->detach();
    log("Detached the window of the instance " + strId);
    return true;
}

bool CHostCore::call(const std::string& strId, const std::string& strMethod, const qpk::CHostValueList& args,
                     qpk::CHostValue& rResult, std::string& rStrError)
{
    CInstance* pInstance = find(strId, rStrError);
    if (pInstance == nullptr)
        return false;
    std::shared_ptr<qpk::CScriptObject> spScript = pInstance->m_spObject->getRootScriptObject();
    if (!spScript)
    {
        rStrError = "The instance '" + strId + "' has no scripting object";
        return false;
    }
    // The page holds the object it calls, until the plug-in object lets it go.
    pInstance->m_spBrowserHost->retain(spScript);
    return spScript->invoke(strMethod, args, rResult, rStrError);
}

bool CHostCore::paint(const std::string& strId, std::string& rStrError)
{
    std::shared_ptr<CHostWindow> spWindow = findWindow(strId, rStrError);
    if (!spWindow)
        return false;
    // Only delivers a refresh; the plug-in object paints in response.
    spWindow->deliverRefresh();
    return true;
}

bool CHostCore::destroy(const std::string& strId, std::string& rStrError)
{
    CInstance* pInstance = find(strId, rStrError);
    if (pInstance == nullptr)
        return false;
    // The window is taken and detached before the instance leaves the list.
    std::shared_ptr<CHostWindow> spWindow = std::move(pInstance->m_spWindow);
    pInstance->m_spWindow.reset();
    if (spWindow)
        spWindow->detach();
    // Taken out first, so the destructor runs with the instance gone from the host.
    CInstance instance;
    for (auto it = m_vecInstances.begin(); it != m_vecInstances.end(); ++it)
    {
        if (it->m_strId == strId)
        {
            instance = std::move(*it);
            m_vecInstances.erase(it);
            break;
        }
    }
    // The plug-in object goes before its browser host, and both go after the entry has left
    // m_vecInstances, so hasInstance already reports the id gone.
    instance.m_spObject.reset();
    instance.m_spBrowserHost.reset();
    log("Destroyed the instance " + strId);
    return true;
}

void CHostCore::destroyAll()
{
    // destroy always removes the front entry, so each pass shrinks the list; its errors are not
    // reported.
    while (!m_vecInstances.empty())
    {
        std::string strError;
        const std::string strId = m_vecInstances.front().m_strId;
        destroy(strId, strError);
    }
}

std::shared_ptr<CHostWindow> CHostCore::getWindow(const std::string& strId)
{
    std::string strIgnored;
    return findWindow(strId, strIgnored);
}

std::shared_ptr<qpk::CBrowserStream> CHostCore::openStream(const std::string& strUrl,
                                                           const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache,
                                                           bool bSeekable, std::size_t nBufferSize)
{
    std::shared_ptr<const CStreamSource> spSource;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock covers only the lookup; reading a file and starting the stream happen after it
        // is released.
        const auto it = m_mapSources.find(strUrl);
        if (it != m_mapSources.end())
            spSource = it->second;
    }
    std::string strPath;
    if (!spSource && FileUrlPath(strUrl, strPath))
    {
        auto spFileSource = std::make_shared<CStreamSource>();
        std::string strError;
        if (!ReadWholeFile(strPath, spFileSource->m_strData, strError))
        {
            QPK_LOG_WARN(SZ_HOST_LOG_SOURCE, strError);
            // An unreadable file still gives a stream, marked to fail when it opens, rather than
            // an empty pointer.
            spFileSource->m_bFailOpen = true;
        }
        spSource = spFileSource;
    }
    if (!spSource)
    {
        QPK_LOG_WARN(SZ_HOST_LOG_SOURCE, "No stream can be opened on " + strUrl);
        return {};
    }
    auto spStream = std::make_shared<CHostStream>(strUrl, spSource, spSink, bCache, bSeekable, nBufferSize);
    log("Opening a stream on " + strUrl);
    spStream->start(m_spThread);
    return spStream;
}

} // namespace qph
