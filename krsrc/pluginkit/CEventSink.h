#pragma once
// What receives the events of windows and streams: a plug-in object.

#include "krsrc/pluginkit/CEventSource.h"
#include "krsrc/pluginkit/CPluginEvent.h"

namespace qpk {

class CEventSink
{
public:
    virtual ~CEventSink() = default;
    // True when the event was handled. Runs on the plug-in thread.
    virtual bool handleEvent(const CPluginEvent& event, CEventSource& source) = 0;
};

} // namespace qpk
