#pragma once
// Checks: each yields true when the checked thing is bad, after logging one line on the
// "Verification" channel at LVL_ERROR naming the checked expression. Typical use:
//     if (KR_HANDED_IN_NULL(szName)) return false;

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

void ReportIsFalse(const char* szExpression, const char* szFunction, const char* szFile, int nLine);
void ReportIsNull(const char* szExpression, const char* szFunction, const char* szFile, int nLine);
void ReportHandedInNull(const char* szExpression, const char* szFunction, const char* szFile, int nLine);
void ReportCreationFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine);
void ReportCallFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine);
void ReportAssertFailed(const char* szExpression, const char* szFunction, const char* szFile, int nLine);

#define KR_CHECK_REPORT_(report, text)                                                             \
    ((LVL_ERROR <= VERIFY.GetMaxOutputLogLevel()) ? (report((text), KR_FUNCTION_NAME, __FILE_NAME__, __LINE__), true) \
                                                  : true)

// "%s is false": a condition that must hold.
#define KR_IS_FALSE(expr) (!(expr) ? KR_CHECK_REPORT_(::ReportIsFalse, #expr) : false)
// "%s is NULL": a pointer that must be set.
#define KR_IS_NULL(ptr) (!(ptr) ? KR_CHECK_REPORT_(::ReportIsNull, #ptr) : false)
// "Handed in NULL %s": a pointer argument that must be set.
#define KR_HANDED_IN_NULL(ptr) (!(ptr) ? KR_CHECK_REPORT_(::ReportHandedInNull, #ptr) : false)
// The same two checks for code shared by several callers, each of which names the pointer
// its own way: szName stands in for the expression.
#define KR_IS_NULL_NAMED(ptr, szName) (!(ptr) ? KR_CHECK_REPORT_(::ReportIsNull, (szName)) : false)
#define KR_HANDED_IN_NULL_NAMED(ptr, szName) (!(ptr) ? KR_CHECK_REPORT_(::ReportHandedInNull, (szName)) : false)
// "Creation of %s failed": an object that must have been created.
#define KR_CREATION_FAILED(ptr) (!(ptr) ? KR_CHECK_REPORT_(::ReportCreationFailed, #ptr) : false)
// "Call %s failed": a call that must return true or non-zero.
#define KR_CALL_FAILED(call) (!(call) ? KR_CHECK_REPORT_(::ReportCallFailed, #call) : false)
// The same for a call made through shared code, which szName names as the caller always did.
#define KR_CALL_FAILED_NAMED(call, szName) (!(call) ? KR_CHECK_REPORT_(::ReportCallFailed, (szName)) : false)
// "Assert '%s' failed".
#define KR_ASSERT_FAILED(expr) (!(expr) ? KR_CHECK_REPORT_(::ReportAssertFailed, #expr) : false)
