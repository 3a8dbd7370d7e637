#pragma once
// What the pocket server needs of the link to its controlling peer: hand over a dispatch
// message, and end the link's listen loop. The gateway implements it; tests attach doubles.

#include <memory>

class CPocketDispatchMessage;

class IPocketServerGateway
{
public:
    virtual ~IPocketServerGateway() = default;

    // Any thread: sent at once from the listen thread, queued for it from any other. False when
    // the message was refused or, from the listen thread, could not be sent.
    virtual bool SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg) = 0;
    // From the listen thread: sends at once what other threads queued, in their order; from any
    // other thread it does nothing. False when a message could not be sent.
    virtual bool FlushQueuedDispatchMessages() { return true; }
    // Clears the listen loop's run flag; the pass under way finishes.
    virtual void StopListenLoop() = 0;
};
