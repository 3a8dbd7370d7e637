/*
 * Writes and reads a change's three byte counts as JSON members: download, install, then
 * uninstall. Both directions use that order, and each stops at the first member that fails.
 */
#include "quillmoor/protocol/CChangeCost.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"

bool CChangeCost::ToJSON(CJSONObject& rJSONObject) const
{
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BYTES_TO_DOWNLOAD, m_uBytesToDownload)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BYTES_TO_INSTALL, m_uBytesToInstall)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rJSONObject, SZ_BYTES_TO_UNINSTALL, m_uBytesToUninstall)))
        return false;
    return true;
}

// Each count is read straight into its member. If a later count fails, the counts read before it
// keep their new values. No error text is passed back to the caller.
bool CChangeCost::FromJSON(const CJSONObject& rJSONObject)
{
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_BYTES_TO_DOWNLOAD, m_uBytesToDownload)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_BYTES_TO_INSTALL, m_uBytesToInstall)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_BYTES_TO_UNINSTALL, m_uBytesToUninstall)))
        return false;
    return true;
}
