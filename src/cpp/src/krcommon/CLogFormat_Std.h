#pragma once
// The one line layout: time stamp, level, file, line and function columns, then the text.

#include "krcommon/CLogFormat.h"

class CLogFormat_Std : public CLogFormat
{
public:
    CLogFormat_Std(int nLevelWidth, int nFileWidth, int nLineWidth, int nFunctionWidth, bool bWallClock);

    CKRString FormatLogMessage(const CLogChannel& channel, LogElapsed elapsed, int nLevel, const char* szFunction,
                               const char* szFile, int nLine, const char* szText) override;

    // "%02u:%2.2u:%2.2u.%3.3u" with unwrapped hours.
    static CKRString FormatElapsed(LogElapsed elapsed);

private:
    int m_nLevelWidth;
    int m_nFileWidth;
    int m_nLineWidth;
    int m_nFunctionWidth;
    // Set by any format built with a wall clock; never cleared.
    static bool ms_bWallClock;
};
