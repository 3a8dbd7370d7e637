/*
 * Builds the request_suspend message, whose auto-resume time is optional: Create copies it and
 * raises the flag only when a time is given, and ToJSON writes it after "type" only then.
 */
#include "quillmoor/pocketserver/CPocketDispatchMsg_RequestSuspend.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

#include <boost/date_time/posix_time/posix_time.hpp>

std::shared_ptr<CPocketDispatchMsg_RequestSuspend>
CPocketDispatchMsg_RequestSuspend::Create(const boost::posix_time::ptime* pAutoResumeTime)
{
    std::shared_ptr<CPocketDispatchMsg_RequestSuspend> spMsg = MakeMessage<CPocketDispatchMsg_RequestSuspend>();
    // When allocation fails, the empty pointer is returned and the time is never read.
    if (spMsg && pAutoResumeTime != nullptr)
    {
        spMsg->m_timeAutoResume = *pAutoResumeTime;
        spMsg->m_bHasAutoResumeTime = true;
    }
    return spMsg;
}

bool CPocketDispatchMsg_RequestSuspend::ToJSON(CJSONObject& rMsg) const
{
    if (KR_CALL_FAILED(CPocketDispatchMessage::ToJSON(rMsg)))
        return false;
    // Without a time, the message holds only "type".
    if (m_bHasAutoResumeTime)
    {
        // The date, "T", the time of day and six digits of microseconds when there is a fraction.
        const CKRString strTime(boost::posix_time::to_iso_extended_string(m_timeAutoResume));
        if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, SZ_AUTO_RESUME_TIME, strTime)))
            return false;
    }
    return true;
}
