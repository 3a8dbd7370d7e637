#pragma once
// Base of the log outputs: a channel filter, an optional line format and a sink.

#include "krcommon/CLogFormat.h"

#include <memory>
#include <unordered_set>

class CLogOutput
{
public:
    virtual void WriteString(const CKRString& strLine) = 0;
    virtual void Output(const CLogChannel& channel, LogElapsed elapsed, int nLevel, const char* szFunction,
                        const char* szFile, int nLine, const char* szText);
    virtual ~CLogOutput() = default;

    void AllowChannel(const CLogChannel& channel);
    void DenyChannel(const CLogChannel& channel);
    // An allow list, when not empty, admits only its channels; otherwise the deny list excludes.
    bool IsChannelEnabled(const CLogChannel& channel) const;

    void SetFormat(const std::shared_ptr<CLogFormat>& spFormat) { m_spFormat = spFormat; }

protected:
    std::unordered_set<int> m_setAllow;
    std::unordered_set<int> m_setDeny;
    std::shared_ptr<CLogFormat> m_spFormat;
};
