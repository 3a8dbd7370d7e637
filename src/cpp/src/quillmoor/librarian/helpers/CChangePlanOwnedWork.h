#pragma once
// The plan's share of one piece of work a helper starts once and then polls once per pass (a
// request on the plan's warehouse client, an operation on its queue). The share is let go once,
// whenever the helper drops it; the start, the checks before a poll and the poll itself are the
// same for every such helper, and their failure lines name the helper's own member, as they
// always did. A plain member of its helper; main loop only.

#include "krcommon/Verify.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/services/COwnerHandle.h"

#include <cstddef>
#include <memory>
#include <utility>

template <class T>
class CChangePlanOwnedWork
{
public:
    // szName: the helper's member, as failure lines name it.
    explicit CChangePlanOwnedWork(const char* szName) : m_szName(szName) {}
    CChangePlanOwnedWork(const CChangePlanOwnedWork&) = delete;
    CChangePlanOwnedWork& operator=(const CChangePlanOwnedWork&) = delete;

    // Queues a request on the plan's warehouse client with pfCreate and keeps the plan's share.
    template <class... Params, class... Args>
    bool StartRequest(CLibrarianChangePlan* pChangePlan,
                      COwnerHandle<T> (CContentWarehouseClient::*pfCreate)(Params...), Args&&... args)
    {
        const std::shared_ptr<CContentWarehouseClient> spCWClient = pChangePlan->GetCWClient();
        if (KR_IS_NULL(spCWClient))
            return false;
        return Take(((*spCWClient).*pfCreate)(std::forward<Args>(args)...));
    }

    // Keeps the share of work just made; none fails as its creation.
    bool Take(COwnerHandle<T> work)
    {
        m_work = std::move(work);
        if (!m_work)
            return !KR_CHECK_REPORT_(::ReportCreationFailed, m_szName);
        return true;
    }

    // The plan is there, the work is held and the helper still waits for it (fnWaiting, whose
    // text szWaiting names the helper's own check).
    template <class Waiting>
    bool CanPoll(CLibrarianChangePlan* pChangePlan, Waiting&& fnWaiting, const char* szWaiting) const
    {
        if (KR_HANDED_IN_NULL(pChangePlan))
            return false;
        if (KR_IS_NULL_NAMED(m_work, m_szName))
            return false;
        if (!fnWaiting())
            return !KR_CHECK_REPORT_(::ReportIsFalse, szWaiting);
        return true;
    }

    // One poll of held work: true while pending; once finished, what fnFinish answers; once
    // failed, false after fnFailed logged the helper's line.
    template <class Finish, class Failed>
    bool Poll(Finish&& fnFinish, Failed&& fnFailed) const
    {
        switch (m_work.Poll())
        {
        case OWNED_STATUS_PENDING:
            return true;
        case OWNED_STATUS_FINISHED:
            return fnFinish();
        case OWNED_STATUS_FAILED:
            break;
        }
        fnFailed();
        return false;
    }

    void Reset() { m_work.Reset(); }
    T* operator->() const { return m_work.Get(); }
    const COwnerHandle<T>& GetHandle() const { return m_work; }
    explicit operator bool() const { return static_cast<bool>(m_work); }
    bool operator==(std::nullptr_t) const { return !m_work; }

private:
    const char* m_szName;
    COwnerHandle<T> m_work;
};
