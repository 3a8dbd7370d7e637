#pragma once
// Holds back the lines logged on this thread while it lives: work that may turn out not to
// count (done ahead of time, and given up when its input fails) logs nothing unless it is kept.
// Release hands the held lines to the logger as they came; a hold that ends without Release
// drops them. Holds on one thread do not nest: an inner one holds nothing.

#include "krcommon/CKRString.h"

#include <vector>

class CLogChannel;

class CLogHold
{
public:
    CLogHold();
    ~CLogHold();
    CLogHold(const CLogHold&) = delete;
    CLogHold& operator=(const CLogHold&) = delete;

    // Logs the lines held so far and ends the hold.
    void Release();

    // True when a hold on this thread took the line (LogMessage's hook).
    static bool Take(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
                     const char* szText);

private:
    struct CLine
    {
        const CLogChannel* pChannel;
        int nLevel;
        const char* szFunction;
        const char* szFile;
        int nLine;
        CKRString strText;
    };

    bool m_bHolding = false;
    std::vector<CLine> m_vecLines;
};
