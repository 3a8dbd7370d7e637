/*
 * Formats a line through the set format, or through a plain fallback, and hands it to the
 * subclass's WriteString. The allow and deny sets of channel ids decide IsChannelEnabled.
 */
#include "krcommon/CLogOutput.h"

void CLogOutput::Output(const CLogChannel& channel, LogElapsed elapsed, int nLevel, const char* szFunction,
                        const char* szFile, int nLine, const char* szText)
{
    CKRString strLine;
    if (m_spFormat)
        strLine = m_spFormat->FormatLogMessage(channel, elapsed, nLevel, szFunction, szFile, nLine, szText);
    else
        strLine = CKRString::FormatString("%s(%d): %s %s", szFile, nLine, szFunction, szText);
    WriteString(strLine);
}

void CLogOutput::AllowChannel(const CLogChannel& channel)
{
    m_setAllow.insert(channel.GetId());
}

void CLogOutput::DenyChannel(const CLogChannel& channel)
{
    m_setDeny.insert(channel.GetId());
}

bool CLogOutput::IsChannelEnabled(const CLogChannel& channel) const
{
    if (m_setAllow.count(channel.GetId()) != 0)
        return true;
    // E.g. with allow {2}, channel 2 passes and channel 5 fails even when not denied; with allow
    // empty and deny {5}, channel 5 fails.
    if (!m_setAllow.empty())
        return false;
    return m_setDeny.count(channel.GetId()) == 0;
}
