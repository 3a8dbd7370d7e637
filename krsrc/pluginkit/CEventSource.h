#pragma once
// A window or a stream: what sends events to a plug-in object. Hosts make them shared
// (std::make_shared), so a plug-in object can keep one weakly and find out when it is gone.

#include "krsrc/pluginkit/CPluginEvent.h"

#include <memory>

namespace qpk {

class CEventSource : public std::enable_shared_from_this<CEventSource>
{
public:
    virtual ~CEventSource() = default;
    virtual ESourceType getSourceType() const = 0;
};

} // namespace qpk
