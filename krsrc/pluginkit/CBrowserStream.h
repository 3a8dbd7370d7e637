#pragma once
// A stream the host fetches for a plug-in object. It sends its events to the sink it was
// opened with, on the plug-in thread, and holds that sink weakly: a sink that is gone gets
// nothing.

#include "krsrc/pluginkit/CEventSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qpk {

class CBrowserStream : public CEventSource
{
public:
    ESourceType getSourceType() const final { return SOURCE_BROWSER_STREAM; }

    virtual std::string getUrl() const = 0;
    // The total length in bytes; 0 when the host does not know it.
    virtual std::uint64_t getLength() const = 0;
    virtual bool isCached() const = 0;
    virtual bool isSeekable() const = 0;
    virtual std::size_t getBufferSize() const = 0;
    // Stops the stream; no further events come.
    virtual void close() = 0;
};

} // namespace qpk
