#pragma once
// Makes sure the layers of the plan's warehouse product carry their chunk lists: one
// resolve-layers request for the whole product on the plan's warehouse client, started once and
// polled once per pass. The request picks the layers that lack chunks and fills them in; this
// helper only starts, polls and finishes it. A plain member of its owner; main loop only.

#include "quillmoor/librarian/helpers/CChangePlanOwnedWork.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveLayers.h"

class CLibrarianChangePlan;

class CChangePlanHelper_ResolveLayers
{
public:
    CChangePlanHelper_ResolveLayers() = default;
    CChangePlanHelper_ResolveLayers(const CChangePlanHelper_ResolveLayers&) = delete;
    CChangePlanHelper_ResolveLayers& operator=(const CChangePlanHelper_ResolveLayers&) = delete;

    // Queues the request; the owner calls it when neither a request is outstanding nor the layers
    // are resolved.
    bool StartResolving(CLibrarianChangePlan* pChangePlan);
    // Polls the request: true while pending and once finished (then IsResolved); false when it
    // failed, the dead request kept until Reset.
    bool UpdateResolving(CLibrarianChangePlan* pChangePlan);
    bool FinishResolving(CLibrarianChangePlan* pChangePlan);

    bool IsResolved() const { return m_bIsResolved; }
    bool IsResolving() const { return !!m_pReqResolveLayers; }

    // Gives up an outstanding request and forgets that the layers were resolved.
    void Reset();

private:
    // A request is outstanding and not yet finished.
    bool CanPoll(CLibrarianChangePlan* pChangePlan) const;

    // Our share of the request.
    CChangePlanOwnedWork<CCWReq_ResolveLayers> m_pReqResolveLayers {"m_pReqResolveLayers"};
    bool m_bIsResolved = false;
};
