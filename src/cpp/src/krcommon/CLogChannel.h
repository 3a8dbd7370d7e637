#pragma once
// A named log channel with the highest level its call sites produce. Channels are static
// objects; each takes the next id of the process-wide channel registry.

#include "krcommon/CKRString.h"

class CLogChannel
{
public:
    CLogChannel(const char* szName, int nMaxOutputLogLevel);
    ~CLogChannel();
    CLogChannel(const CLogChannel&) = delete;
    CLogChannel& operator=(const CLogChannel&) = delete;

    int GetId() const { return m_nId; }
    const CKRString& GetName() const { return m_strName; }
    int GetMaxOutputLogLevel() const { return m_nMaxOutputLogLevel; }
    // Test seam: call sites read the level on every message.
    void SetMaxOutputLogLevel(int nLevel) { m_nMaxOutputLogLevel = nLevel; }

    static CLogChannel* FindByName(const CKRString& strName);

private:
    int m_nId;
    CKRString m_strName;
    int m_nMaxOutputLogLevel;
};
