/*
 * Counts live plug-in objects, stores the host and page parameters, and makes the root scripting
 * object lazily. Events are dispatched by walking the entries that mapEvent appends.
 */
#include "krsrc/pluginkit/CPluginObject.h"

#include "krsrc/pluginkit/CKitLog.h"

#include <atomic>

namespace qpk {

namespace {

std::atomic<std::int32_t> s_nActiveObjects {0};

} // namespace

CPluginObject::CPluginObject()
{
    // A changed level file takes effect with the next instance.
    CKitLog::startLogging();
    ++s_nActiveObjects;
}

CPluginObject::~CPluginObject()
{
    releaseScripting();
    --s_nActiveObjects;
}

std::int32_t CPluginObject::getActiveCount()
{
    return s_nActiveObjects.load();
}

CHostValue CPluginObject::getParam(const std::string& strName) const
{
    const auto it = m_mapParams.find(strName);
    return it != m_mapParams.end() ? it->second : CHostValue();
}

std::shared_ptr<CScriptObject> CPluginObject::getRootScriptObject()
{
    // Once scripting is released this stays null. A null from createScriptObject is not kept, so
    // the next call tries again.
    if (!m_spRootScriptObject && !m_bScriptingReleased)
        m_spRootScriptObject = createScriptObject();
    return m_spRootScriptObject;
}

bool CPluginObject::isWindowless()
{
    bool bWindowless = false;
    std::string strError;
    // A parameter of "true" or "1" makes the object windowless. "yes" does not convert and an
    // absent parameter is empty, so both leave it windowed.
    if (!getParam("windowless").toBool(bWindowless, strError))
        return false;
    return bWindowless;
}

bool CPluginObject::handleEvent(const CPluginEvent& event, CEventSource& source)
{
    const ESourceType eSource = source.getSourceType();
    for (const CEventMapEntry& entry : m_vecEventMap)
    {
        // When two entries share the same event and source pair, the one mapped first wins.
        if (entry.m_eType == event.m_eType && entry.m_eSource == eSource)
            return entry.m_fnHandler(event, source);
    }
    return false;
}

void CPluginObject::releaseScripting()
{
    if (m_bScriptingReleased)
        return;
    // The flag is set before the reset, so getRootScriptObject cannot remake the object while it
    // is being released.
    m_bScriptingReleased = true;
    m_spRootScriptObject.reset();
    if (m_spHost)
        m_spHost->freeRetainedObjects();
}

void CPluginObject::mapEvent(EEventType eType, ESourceType eSource, bool bResult)
{
    addEventEntry(eType, eSource, [bResult](const CPluginEvent&, CEventSource&) { return bResult; });
}

void CPluginObject::addEventEntry(EEventType eType, ESourceType eSource, Handler fnHandler)
{
    m_vecEventMap.push_back(CEventMapEntry {eType, eSource, std::move(fnHandler)});
}

} // namespace qpk
