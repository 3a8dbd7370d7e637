#include "krcommon/Verify.h"

void ReportIsFalse(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, "%s is false", szExpression);
}

void ReportIsNull(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, "%s is NULL", szExpression);
}

void ReportHandedInNull(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, "Handed in NULL %s", szExpression);
}

void ReportCreationFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, "Creation of %s failed", szExpression);
}

void ReportCallFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, "Call %s failed", szExpression);
}

void ReportAssertFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine)
{
    LogMessage(VERIFY, LVL_ERROR, szFunction, szFile, nLine, "Assert '%s' failed", szExpression);
}
