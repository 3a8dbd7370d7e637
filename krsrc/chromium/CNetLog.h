#pragma once
// The kit's network log: proxy lookups record what they did here, so a test or a diagnosis can
// read the decisions back. Entries never hold user names or passwords.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct CNetLogEntry
{
    std::uint32_t m_uSourceId = 0;
    CKRString m_strText;
};

// Keeps every entry in memory, up to a bound, for the life of the kit.
class CCapturingNetLog
{
public:
    static constexpr std::size_t MAX_ENTRIES = 1000;

    CCapturingNetLog() = default;
    CCapturingNetLog(const CCapturingNetLog&) = delete;
    CCapturingNetLog& operator=(const CCapturingNetLog&) = delete;

    // Drops the oldest entry once MAX_ENTRIES are held.
    void AddEntry(std::uint32_t uSourceId, const CKRString& strText);
    std::vector<CNetLogEntry> GetEntries() const;
    void Clear();
    // A fresh source id for a new bound log.
    std::uint32_t NextSourceId();

private:
    mutable std::mutex m_mutex;
    std::vector<CNetLogEntry> m_vecEntries;
    std::uint32_t m_uNextSourceId = 1;
};

// A source inside a network log: every entry it adds carries its source id.
class CBoundNetLog
{
public:
    explicit CBoundNetLog(std::shared_ptr<CCapturingNetLog> spNetLog);

    void AddEntry(const CKRString& strText) const;
    const std::shared_ptr<CCapturingNetLog>& GetNetLog() const { return m_spNetLog; }

private:
    std::shared_ptr<CCapturingNetLog> m_spNetLog;
    std::uint32_t m_uSourceId = 0;
};
