#pragma once
// Base of the plug-in objects: one per embedded instance, made by the module's factory and held
// shared by the host. It knows its host and the page's parameters, makes its root scripting
// object once, answers whether it is windowless, and dispatches window and stream events
// through its event map. Everything runs on the plug-in thread.

#include "krsrc/pluginkit/CBrowserHost.h"
#include "krsrc/pluginkit/CBrowserStream.h"
#include "krsrc/pluginkit/CEventSink.h"
#include "krsrc/pluginkit/CHostValue.h"
#include "krsrc/pluginkit/CPluginWindow.h"
#include "krsrc/pluginkit/CScriptObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qpk {

class CPluginObject : public CEventSink, public std::enable_shared_from_this<CPluginObject>
{
public:
    using ParamMap = std::map<std::string, CHostValue>;

    // Starts kit logging again (the back end reads its threshold anew) and counts the object
    // as active.
    CPluginObject();
    // Runs releaseScripting unless the derived destructor did.
    ~CPluginObject() override;
    CPluginObject(const CPluginObject&) = delete;
    CPluginObject& operator=(const CPluginObject&) = delete;

    // The host sets both right after creation, before any event.
    void setHost(const std::shared_ptr<CBrowserHost>& spHost) { m_spHost = spHost; }
    const std::shared_ptr<CBrowserHost>& getHost() const { return m_spHost; }
    void setParams(ParamMap mapParams) { m_mapParams = std::move(mapParams); }

    // The page parameter of exactly this name; empty when the page gave none.
    CHostValue getParam(const std::string& strName) const;

    // Made through createScriptObject on the first call; the same object afterwards (until
    // destruction starts).
    std::shared_ptr<CScriptObject> getRootScriptObject();

    // From the page parameter "windowless" as a bool; windowed when it is absent or does not
    // convert.
    virtual bool isWindowless();

    // Walks the event map in order: the first entry whose event type and source type both
    // match answers; no match is not handled.
    bool handleEvent(const CPluginEvent& event, CEventSource& source) override;

    // Plug-in objects alive in the process.
    static std::int32_t getActiveCount();

protected:
    virtual std::shared_ptr<CScriptObject> createScriptObject() = 0;

    // The first steps of destruction: the root scripting object is released, then the host
    // is asked to free the scripting objects it retains. A derived destructor with work of its
    // own calls it where that work must come after; later calls do nothing.
    void releaseScripting();

    // Event map entries, in the order they are walked.
    void mapEvent(EEventType eType, ESourceType eSource, bool bResult);
    template <typename TObject>
    void mapEvent(EEventType eType, bool (TObject::*pfHandler)(const CPluginEvent&, CPluginWindow&))
    {
        TObject* pObject = static_cast<TObject*>(this);
        addEventEntry(eType, SOURCE_PLUGIN_WINDOW, [pObject, pfHandler](const CPluginEvent& event, CEventSource& source) {
            return (pObject->*pfHandler)(event, static_cast<CPluginWindow&>(source));
        });
    }
    template <typename TObject>
    void mapEvent(EEventType eType, bool (TObject::*pfHandler)(const CPluginEvent&, CBrowserStream&))
    {
        TObject* pObject = static_cast<TObject*>(this);
        addEventEntry(eType, SOURCE_BROWSER_STREAM, [pObject, pfHandler](const CPluginEvent& event, CEventSource& source) {
            return (pObject->*pfHandler)(event, static_cast<CBrowserStream&>(source));
        });
    }

private:
    using Handler = std::function<bool(const CPluginEvent&, CEventSource&)>;
    struct CEventMapEntry
    {
        EEventType m_eType;
        ESourceType m_eSource;
        Handler m_fnHandler;
    };

    void addEventEntry(EEventType eType, ESourceType eSource, Handler fnHandler);

    std::shared_ptr<CBrowserHost> m_spHost;
    ParamMap m_mapParams;
    std::shared_ptr<CScriptObject> m_spRootScriptObject;
    bool m_bScriptingReleased = false;
    std::vector<CEventMapEntry> m_vecEventMap;
};

} // namespace qpk
