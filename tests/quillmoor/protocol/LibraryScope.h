#pragma once
// Registers the message types for a test and empties the registries afterwards, whatever
// state an earlier test left them in.

#include "krcommon/CLogChannel.h"
#include "quillmoor/protocol/CQuillmoorLib.h"

class LibraryScope
{
public:
    LibraryScope()
    {
        CQuillmoorLib::CleanupLibrary();
        CQuillmoorLib::InitLibrary();
    }
    ~LibraryScope() { CQuillmoorLib::CleanupLibrary(); }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;
};

// Raises a channel's level for a test and puts it back.
class ChannelLevel
{
public:
    ChannelLevel(CLogChannel& rChannel, int nLevel) : m_rChannel(rChannel), m_nSaved(rChannel.GetMaxOutputLogLevel())
    {
        m_rChannel.SetMaxOutputLogLevel(nLevel);
    }
    ~ChannelLevel() { m_rChannel.SetMaxOutputLogLevel(m_nSaved); }
    ChannelLevel(const ChannelLevel&) = delete;
    ChannelLevel& operator=(const ChannelLevel&) = delete;

private:
    CLogChannel& m_rChannel;
    int m_nSaved;
};
