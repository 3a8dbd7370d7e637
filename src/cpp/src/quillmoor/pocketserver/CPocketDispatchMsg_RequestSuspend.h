#pragma once
// "request_suspend": the game asks to be suspended, with the time it wants to be resumed at
// when it gave one.

#include "quillmoor/pocketserver/CPocketDispatchMessage.h"

#include <boost/date_time/posix_time/ptime.hpp>

inline constexpr const char SZ_AUTO_RESUME_TIME[] = "auto_resume_time";

class CPocketDispatchMsg_RequestSuspend : public CPocketDispatchMessage
{
public:
    // pAutoResumeTime may be null: the message then carries no time.
    static std::shared_ptr<CPocketDispatchMsg_RequestSuspend> Create(const boost::posix_time::ptime* pAutoResumeTime);

    const char* GetTypeName() const override { return "request_suspend"; }
    // "auto_resume_time" as ISO 8601 extended text, only when a time was given.
    bool ToJSON(CJSONObject& rMsg) const override;

private:
    boost::posix_time::ptime m_timeAutoResume;
    bool m_bHasAutoResumeTime = false;
};
