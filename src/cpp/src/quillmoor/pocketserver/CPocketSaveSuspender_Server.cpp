#include "quillmoor/pocketserver/CPocketSaveSuspender_Server.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocketserver/CPocketServer.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

// Beyond this a time of day cannot land on a date the calendar holds (years 1400 to 9999);
// it also keeps the sums far from the 64-bit bounds.
constexpr std::int64_t MAX_TIME_OF_DAY_SECONDS = 10000LL * 366 * 24 * 3600;

// The point in time of the record: its date at midnight, plus (or, when any of hour, minute
// and second is negative, minus the sum of their magnitudes) the time of day in seconds.
// Throws for a date the calendar does not hold.
boost::posix_time::ptime AutoResumeTime(const QMDateTime& rTime)
{
    const boost::gregorian::date objDate(static_cast<std::uint16_t>(rTime.m_nYear),
                                         static_cast<std::uint16_t>(rTime.m_nMonth),
                                         static_cast<std::uint16_t>(rTime.m_nDay));
    const std::int64_t nHour = rTime.m_nHour;
    const std::int64_t nMinute = rTime.m_nMinute;
    const std::int64_t nSecond = rTime.m_nSecond;
    std::int64_t nSeconds = nHour * 3600 + nMinute * 60 + nSecond;
    if (nHour < 0 || nMinute < 0 || nSecond < 0)
        nSeconds = -(std::llabs(nHour) * 3600 + std::llabs(nMinute) * 60 + std::llabs(nSecond));
    if (std::llabs(nSeconds) > MAX_TIME_OF_DAY_SECONDS)
        throw std::out_of_range("time of day out of range");
    const boost::posix_time::ptime timeAutoResume =
        boost::posix_time::ptime(objDate) + boost::posix_time::seconds(static_cast<long>(nSeconds));
    // The sum may leave the calendar: its date is checked as it will be written.
    static_cast<void>(boost::posix_time::to_iso_extended_string(timeAutoResume));
    if (timeAutoResume.is_special())
        throw std::out_of_range("not a point in time");
    return timeAutoResume;
}

} // namespace

std::shared_ptr<CPocketSaveSuspender_Server> CPocketSaveSuspender_Server::Create(CPocketServer* pPocketServer)
{
    if (KR_HANDED_IN_NULL(pPocketServer))
        return nullptr;
    try
    {
        return std::make_shared<CPocketSaveSuspender_Server>(pPocketServer);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

bool CPocketSaveSuspender_Server::IsRunningPocket(CPocket* pPocket, CPocketServer*& rpPocketServer) const
{
    rpPocketServer = m_pPocketServer.load();
    if (KR_HANDED_IN_NULL(pPocket) || KR_IS_NULL_NAMED(rpPocketServer, "m_pPocketServer"))
        return false;
    const bool bIsRunning = rpPocketServer->GetPocket().Get() == pPocket;
    if (KR_IS_FALSE(bIsRunning))
        return false;
    return true;
}

// The save type, name, description and auto-save count are not used: a pocket-server save is
// always named after the pocket.
CQuillmoorOperation* CPocketSaveSuspender_Server::SavePocketServer(CPocket* pPocket, PlayableType, const CKRString&,
                                                                   const CKRString&, std::int32_t nSaveID,
                                                                   std::int32_t)
{
    CPocketServer* pPocketServer = nullptr;
    if (!IsRunningPocket(pPocket, pPocketServer))
        return nullptr;
    COwnerHandle<CQuillmoorOperation> pOperation = pPocketServer->SavePocket(nSaveID);
    if (KR_CREATION_FAILED(pOperation))
        return nullptr;
    // The extension holds the save from here and finishes it through the host.
    return pOperation.HandOver();
}

bool CPocketSaveSuspender_Server::SuspendPocketServer(CPocket* pPocket, const QMDateTime* pAutoResumeTime)
{
    CPocketServer* pPocketServer = nullptr;
    if (!IsRunningPocket(pPocket, pPocketServer))
        return false;
    if (pAutoResumeTime == nullptr)
        return !KR_CALL_FAILED_NAMED(pPocketServer->RequestSuspend(nullptr), "m_pPocketServer->RequestSuspend(0)");
    boost::posix_time::ptime timeAutoResume;
    try
    {
        timeAutoResume = AutoResumeTime(*pAutoResumeTime);
    }
    catch (const std::exception& e)
    {
        // The request is refused; nothing goes to the peer.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid auto-resume time %d-%d-%d %d:%d:%d: %s", pAutoResumeTime->m_nYear,
               pAutoResumeTime->m_nMonth, pAutoResumeTime->m_nDay, pAutoResumeTime->m_nHour,
               pAutoResumeTime->m_nMinute, pAutoResumeTime->m_nSecond, e.what());
        return false;
    }
    if (KR_CALL_FAILED_NAMED(pPocketServer->RequestSuspend(&timeAutoResume),
                             "m_pPocketServer->RequestSuspend(&timeAutoResume)"))
        return false;
    return true;
}
