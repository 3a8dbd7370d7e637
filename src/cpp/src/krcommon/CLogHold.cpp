/*
 * Keeps a per-thread pointer to the one active hold. Take reads it to divert lines, and Release
 * clears it before replaying them to the logger in order.
 */
#include "krcommon/CLogHold.h"

#include "krcommon/CLogger.h"

#include <utility>

namespace {
thread_local CLogHold* t_pHold = nullptr;
}

CLogHold::CLogHold()
{
    // A hold made while another is active on this thread stays inactive, so its destructor and
    // Release leave the outer hold alone.
    if (t_pHold != nullptr)
        return;
    t_pHold = this;
    m_bHolding = true;
}

CLogHold::~CLogHold()
{
    if (m_bHolding)
        t_pHold = nullptr;
}

void CLogHold::Release()
{
    if (!m_bHolding)
        return;
    // Cleared before replaying, so the logger's calls to Take pass the lines on instead of taking
    // them back.
    t_pHold = nullptr;
    m_bHolding = false;
    std::vector<CLine> vecLines = std::move(m_vecLines);
    CLogger* pLogger = CLogger::GetInstance();
    // Without a logger the held lines are dropped.
    if (pLogger == nullptr)
        return;
    for (const CLine& rLine : vecLines)
        pLogger->Log(*rLine.pChannel, rLine.nLevel, rLine.szFunction, rLine.szFile, rLine.nLine, rLine.strText.c_str());
}

bool CLogHold::Take(const CLogChannel& channel, int nLevel, const char* szFunction, const char* szFile, int nLine,
                    const char* szText)
{
    CLogHold* pHold = t_pHold;
    if (pHold == nullptr)
        return false;
    // The function and file names are literals of the call site, so they outlive the hold.
    pHold->m_vecLines.push_back(CLine {&channel, nLevel, szFunction, szFile, nLine, CKRString(szText)});
    return true;
}
