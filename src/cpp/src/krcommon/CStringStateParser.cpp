/*
 * Walks a CStringStateTable over a text byte by byte, starting in state 0. Each byte is sorted
 * into a class, and the current state's outcome for that class does one of three things. It moves
 * to another state, which then looks at the same byte; it keeps the state and advances; or it
 * finishes. Reaching the end of the text finishes with the state's default outcome. The result is
 * the count of bytes advanced over, or 0 on a failing finish or too many repeats.
 */
#include "krcommon/CStringStateParser.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

int CStringStateParser::TestString(const CKRString& strText) const
{
    // Tracing is decided once, so the per-byte log calls are skipped entirely below the debug
    // level.
    const bool bTrace = LVL_DEBUG <= KRCOMMON.GetMaxOutputLogLevel();
    if (bTrace)
    {
        KR_LOG(KRCOMMON, LVL_DEBUG, "-------------");
        KR_LOG(KRCOMMON, LVL_DEBUG, "Parsing \"%s\" using table %s", strText.c_str(), m_table.GetName().c_str());
    }

    int nResult = 0;
    int nState = 0;
    int nRepeat = 0;
    std::size_t nPos = 0;
    for (;;)
    {
        const CStringStateTable::State* pState = &m_table.GetState(nState);
        if (nPos == strText.length())
        {
            if (bTrace)
                KR_LOG(KRCOMMON, LVL_DEBUG, "Found end while in state %s", pState->m_strName.c_str());
            // At the end the whole text was taken, so success gives its full length.
            nResult = pState->m_default.m_bSuccess ? static_cast<int>(nPos) : 0;
            break;
        }

        const int nClass = m_table.ClassOf(static_cast<unsigned char>(strText[nPos]));
        if (bTrace)
            KR_LOG(KRCOMMON, LVL_DEBUG, "Using outcome of test %s",
                   nClass < 0 ? "Default" : m_table.GetClassName(nClass).c_str());

        // A move to another state looks at the same byte again there.
        CStringStateTable::Outcome outcome = nClass < 0 ? pState->m_default : pState->m_vecOutcomes[nClass];
        // Moves are followed until an outcome finishes or points back at the state that gave it.
        while (outcome.m_nNextState != CStringStateTable::FINISH && outcome.m_nNextState != nState)
        {
            const CStringStateTable::State* pNext = &m_table.GetState(outcome.m_nNextState);
            if (bTrace)
                KR_LOG(KRCOMMON, LVL_DEBUG, "Transitioning from %s to %s", pState->m_strName.c_str(),
                       pNext->m_strName.c_str());
            nState = outcome.m_nNextState;
            // The repeat count belongs to the state, so it starts again on each move.
            nRepeat = 0;
            pState = pNext;
            outcome = nClass < 0 ? pState->m_default : pState->m_vecOutcomes[nClass];
        }

        if (outcome.m_nNextState == CStringStateTable::FINISH)
        {
            if (bTrace)
                KR_LOG(KRCOMMON, LVL_DEBUG, "Hit finish in state %s", pState->m_strName.c_str());
            // The byte that finished is not counted. With the int table, "-12x" finishes on 'x' in
            // Digits, whose default succeeds, giving 3.
            nResult = outcome.m_bSuccess ? static_cast<int>(nPos) : 0;
            break;
        }

        ++nRepeat;
        // With the int table "--1" fails here: the second '-' is a second stay in Operator, whose
        // limit is 1.
        if (pState->m_nMaxRepeat >= 0 && nRepeat > pState->m_nMaxRepeat)
        {
            nResult = 0;
            break;
        }
        if (bTrace)
            KR_LOG(KRCOMMON, LVL_DEBUG, "Moving position in state %s", pState->m_strName.c_str());
        ++nPos;
    }

    if (bTrace)
    {
        if (nResult == 0)
            KR_LOG(KRCOMMON, LVL_DEBUG, "Failure");
        else
            KR_LOG(KRCOMMON, LVL_DEBUG, "Success: %s", strText.substr(0, static_cast<std::size_t>(nResult)).c_str());
    }
    return nResult;
}
