#pragma once
// What a plug-in object asks of its host.

#include "krsrc/pluginkit/CBrowserStream.h"
#include "krsrc/pluginkit/CEventSink.h"

#include <cstddef>
#include <memory>
#include <string>

namespace qpk {

class CBrowserHost
{
public:
    virtual ~CBrowserHost() = default;

    // Opens a stream on the URL whose events go to the sink (held weakly, see CBrowserStream),
    // with the cache and seek settings and the host's internal buffer size. Empty when the host
    // cannot open it; a stream that fails later sends "failed to open".
    virtual std::shared_ptr<CBrowserStream> openStream(const std::string& strUrl,
                                                       const std::shared_ptr<CEventSink>& spSink, bool bCache,
                                                       bool bSeekable, std::size_t nBufferSize) = 0;

    // Lets go of the scripting objects the host retains on behalf of the page's script.
    virtual void freeRetainedObjects() = 0;
};

} // namespace qpk
