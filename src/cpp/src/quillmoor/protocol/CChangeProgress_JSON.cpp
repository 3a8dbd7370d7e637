// The JSON form of the progress record, beside the change-plan status that carries it.

#include "quillmoor/model/CChangeProgress.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

bool CChangeProgress::ToJSON(CJSONObject& rJSONObject) const
{
    // Each atomic count is loaded on its own, so while another thread advances them the three
    // values written may come from different moments.
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BYTES_DOWNLOADED, m_uBytesDownloaded.load())))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BYTES_INSTALLED, m_uBytesInstalled.load())))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BYTES_UNINSTALLED, m_uBytesUninstalled.load())))
        return false;
    return true;
}

namespace {

bool ReadCount(const CJSONObject& rJSONObject, const char* szPropName, std::atomic<std::uint64_t>& rCount)
{
    std::uint64_t uValue = 0;
    if (!JSON_GetPropValue(rJSONObject, szPropName, uValue))
        return false;
    // The atomic is stored only after a successful read, so a missing or unreadable member leaves
    // the count it had.
    rCount = uValue;
    return true;
}

} // namespace

bool CChangeProgress::FromJSON(const CJSONObject& rJSONObject)
{
    // Stops at the first failure; counts read before it keep their new values.
    if (KR_CALL_FAILED(ReadCount(rJSONObject, SZ_BYTES_DOWNLOADED, m_uBytesDownloaded)))
        return false;
    if (KR_CALL_FAILED(ReadCount(rJSONObject, SZ_BYTES_INSTALLED, m_uBytesInstalled)))
        return false;
    if (KR_CALL_FAILED(ReadCount(rJSONObject, SZ_BYTES_UNINSTALLED, m_uBytesUninstalled)))
        return false;
    return true;
}
