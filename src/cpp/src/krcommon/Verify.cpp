/*
 * Turns each kind of failed check into one error line on the verification channel, naming the
 * expression, the function, the file and the line. The reporters differ only in their format text.
 */
#include "krcommon/Verify.h"

namespace {

// Callers outside the check macros rely on the channel's level too.
void Report(const char* szFormat, const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    // Nothing is written when the channel's maximum output level is below LVL_ERROR.
    if (LVL_ERROR <= VERIFY.GetMaxOutputLogLevel())
        LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, szFormat, szExpression);
}

} // namespace

void ReportIsFalse(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    Report("%s is false", szExpression, szFunction, szFile, nLine);
}

void ReportIsNull(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    Report("%s is NULL", szExpression, szFunction, szFile, nLine);
}

void ReportHandedInNull(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    Report("Handed in NULL %s", szExpression, szFunction, szFile, nLine);
}

void ReportCreationFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    Report("Creation of %s failed", szExpression, szFunction, szFile, nLine);
}

void ReportCallFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    Report("Call %s failed", szExpression, szFunction, szFile, nLine);
}

void ReportAssertFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    // Unlike the other reports, this one quotes the expression, giving for example Assert 'p != 0'
    // failed.
    Report("Assert '%s' failed", szExpression, szFunction, szFile, nLine);
}
