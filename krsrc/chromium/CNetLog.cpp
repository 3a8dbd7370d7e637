/*
 * A bounded in-memory list of entries under one mutex. Each bound log takes a fresh source id when
 * it is built and tags every entry it adds with that id. A bound log built on a null log keeps id
 * 0 and drops its entries.
 */
#include "krsrc/chromium/CNetLog.h"

#include <utility>

void CCapturingNetLog::AddEntry(std::uint32_t uSourceId, const CKRString& strText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 1000 entries held, the oldest is erased before the new one is appended, so the size
    // never passes MAX_ENTRIES.
    if (m_vecEntries.size() >= MAX_ENTRIES)
        m_vecEntries.erase(m_vecEntries.begin());
    m_vecEntries.push_back(CNetLogEntry{uSourceId, strText});
}

std::vector<CNetLogEntry> CCapturingNetLog::GetEntries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecEntries;
}

void CCapturingNetLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecEntries.clear();
}

std::uint32_t CCapturingNetLog::NextSourceId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uNextSourceId++;
}

CBoundNetLog::CBoundNetLog(std::shared_ptr<CCapturingNetLog> spNetLog) : m_spNetLog(std::move(spNetLog))
{
    if (m_spNetLog)
        m_uSourceId = m_spNetLog->NextSourceId();
}

void CBoundNetLog::AddEntry(const CKRString& strText) const
{
    if (m_spNetLog)
        m_spNetLog->AddEntry(m_uSourceId, strText);
}
