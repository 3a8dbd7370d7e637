// The status in readable log lines.

#include "quillmoor/protocol/CChangePlanStatus.h"

#include "quillmoor/QuillmoorLog.h"

namespace {

// Whole percent: nothing to do counts as done.
unsigned long long Percent(std::uint64_t uDone, std::uint64_t uTotal)
{
    // A zero total with nothing done counts as 100%, and with something done as 0%. Otherwise the
    // whole-number division truncates: 199 of 200 bytes gives 99, not 100.
    if (uTotal == 0)
        return uDone == 0 ? 100 : 0;
    return uDone * 100 / uTotal;
}

void OutputCount(const char* szFormat, std::uint64_t uDone, std::uint64_t uTotal)
{
    // Both counts are cast to unsigned long long to match the %llu conversions in the three
    // formats used below, and the percent is the third argument.
    KR_LOG(QUILLMOOR, LVL_INFO, szFormat, static_cast<unsigned long long>(uDone),
           static_cast<unsigned long long>(uTotal), Percent(uDone, uTotal));
}

} // namespace

void CChangePlanStatus::OutputDebugInfo() const
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Change Plan Status:");
    const CKRString strState = ConvertChangeStateToString(m_eState);
    if (m_eBlockedReason != NOT_BLOCKED)
        KR_LOG(QUILLMOOR, LVL_INFO, "  State: %s - %s", strState.c_str(),
               ConvertBlockedReasonToString(m_eBlockedReason).c_str());
    else
        KR_LOG(QUILLMOOR, LVL_INFO, "  State: %s", strState.c_str());
    if (!m_setBlockedByLocks.empty())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "  Blocked by Lock Types:");
        for (LayerLockType eLockType : m_setBlockedByLocks)
            KR_LOG(QUILLMOOR, LVL_INFO, "    %s", ConvertLockTypeToString(eLockType).c_str());
    }
    // -1 means no librarian is blocking.
    if (m_nBlockingLibrarianPID >= 0)
        KR_LOG(QUILLMOOR, LVL_INFO, "  Blocked by Librarian with PID: %d", m_nBlockingLibrarianPID);
    if (!m_strProxyHost.empty())
        KR_LOG(QUILLMOOR, LVL_INFO, "  Need Auth for Proxy Host: %s", m_strProxyHost.c_str());
    if (!m_strProxyRealm.empty())
        KR_LOG(QUILLMOOR, LVL_INFO, "  Need Auth for Proxy Realm: %s", m_strProxyRealm.c_str());
    // Each line pairs the progress done with the cost as its total, for example 50/200 (25%).
    OutputCount("  Download:  %llu/%llu (%llu%%)", m_objProgress.m_uBytesDownloaded, m_objCost.m_uBytesToDownload);
    OutputCount("  Install:   %llu/%llu (%llu%%)", m_objProgress.m_uBytesInstalled, m_objCost.m_uBytesToInstall);
    OutputCount("  Uninstall: %llu/%llu (%llu%%)", m_objProgress.m_uBytesUninstalled,
                m_objCost.m_uBytesToUninstall);
}
