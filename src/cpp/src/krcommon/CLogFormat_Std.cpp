/*
 * Lays out one log line: a stamp, then optional level, file, line-number and function columns
 * whose widths come from the constructor, then the text and a newline. A column is left out when
 * its width cannot hold its separator. The file and function columns are also left out when their
 * name is null or empty. The stamp is the elapsed time unless any instance was built with a wall
 * clock, which switches every instance to local time.
 */
#include "krcommon/CLogFormat_Std.h"

#include "krcommon/CInt.h"
#include "krcommon/CLogger.h"
#include "krcommon/LocalTime.h"
#include "krcommon/Verify.h"

bool CLogFormat_Std::ms_bWallClock = false;

CLogFormat_Std::CLogFormat_Std(int nLevelWidth, int nFileWidth, int nLineWidth, int nFunctionWidth, bool bWallClock)
    : m_nLevelWidth(nLevelWidth), m_nFileWidth(nFileWidth), m_nLineWidth(nLineWidth), m_nFunctionWidth(nFunctionWidth)
{
    // Only sets the shared flag, so one wall-clock format switches all instances for the rest of
    // the process.
    if (bWallClock)
        ms_bWallClock = true;
}

CKRString CLogFormat_Std::FormatElapsed(LogElapsed elapsed)
{
    // Negative durations clamp to zero; e.g. 3723456789 µs is 3723456 ms, printed as
    // "01:02:03.456".
    const unsigned long long uMillis = static_cast<unsigned long long>(elapsed.count() < 0 ? 0 : elapsed.count()) / 1000;
    const unsigned uHours = static_cast<unsigned>(uMillis / 3600000);
    const unsigned uMinutes = static_cast<unsigned>(uMillis / 60000 % 60);
    const unsigned uSeconds = static_cast<unsigned>(uMillis / 1000 % 60);
    return CKRString::FormatString("%02u:%2.2u:%2.2u.%3.3u", uHours, uMinutes, uSeconds,
                                   static_cast<unsigned>(uMillis % 1000));
}

CKRString CLogFormat_Std::FormatLogMessage(const CLogChannel&, LogElapsed elapsed, int nLevel, const char* szFunction,
                                           const char* szFile, int nLineNumber, const char* szText)
{
    CKRString strLevel;
    if (m_nLevelWidth > 1)
    {
        const CKRString strName = CKRString::FormatString("%s(%d)", LogLevelName(nLevel), nLevel);
        // The "name(level)" text is padded or cut to width minus one, then a space; width 10 gives
        // nine characters and a space.
        strLevel = CKRString::FormatString("%-*.*s ", m_nLevelWidth - 1, m_nLevelWidth - 1, strName.c_str());
    }

    CKRString strFile;
    // Names longer than width minus two are not cut, which shifts the later columns.
    if (szFile != nullptr && *szFile != '\0' && m_nFileWidth > 2)
        strFile = CKRString::FormatString("%-*s  ", m_nFileWidth - 2, szFile);

    CKRString strLine;
    if (m_nLineWidth > 1)
    {
        CKRString strLineNumber;
        // On failure the number is cleared, leaving only padding in the column.
        if (KR_CALL_FAILED(CInt::ToString(nLineNumber, strLineNumber)))
            strLineNumber.clear();
        // Right-aligned in width minus two characters, then a space; width 6 gives four characters
        // and a space.
        strLine = CKRString::FormatString("%*s ", m_nLineWidth - 2, strLineNumber.c_str());
    }

    CKRString strFunction;
    if (szFunction != nullptr && *szFunction != '\0' && m_nFunctionWidth > 3)
        strFunction = CKRString::FormatString("%-*s   ", m_nFunctionWidth - 3, szFunction);

    const CKRString strStamp = ms_bWallClock ? FormatCompactIsoTime(LocalNow()) : FormatElapsed(elapsed);

    // Joined rather than formatted, so a long text keeps its line end.
    CKRString strLineText;
    // The 2 covers the space after the stamp and the final newline.
    strLineText.reserve(strStamp.size() + strLevel.size() + strFile.size() + strLine.size() + strFunction.size() +
                        std::char_traits<char>::length(szText) + 2);
    strLineText += strStamp;
    strLineText += ' ';
    strLineText += strLevel;
    strLineText += strFile;
    strLineText += strLine;
    strLineText += strFunction;
    strLineText += szText;
    strLineText += '\n';
    return strLineText;
}
