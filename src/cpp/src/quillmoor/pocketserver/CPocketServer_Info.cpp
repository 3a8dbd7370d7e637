// The pocket information published to memcached, under "/pocket-info/<pocket id>" for 10 seconds.

#include "quillmoor/pocketserver/CPocketServer.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketServerData.h"
#include "quillmoor/pocketserver/PocketInfoJSON.h"
#include "quillmoor/pocketserver/internal/PocketServerMemberNames.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include <exception>
#include <string>

namespace {

// The member names below are used only in this file; the product name, locale and public address
// names come from the included headers.
constexpr const char SZ_ID[] = "id";
constexpr const char SZ_STATUS[] = "status";
constexpr const char SZ_SERVER_PLAYABLE_HASH[] = "server_playable_hash";
constexpr const char SZ_INSTALL_PROGRESS[] = "install_progress";

} // namespace

bool CPocketServer::UpdatePocketInfo()
{
    // While the status is still INIT there is nothing to publish yet, and GetPocketInfoAsJSON
    // would refuse it. Returning true keeps that state from counting as a failure.
    if (m_eStatus == POCKET_SERVER_STATUS_INIT)
        return true;
    CJSONObject jsonPocketInfo;
    if (KR_CALL_FAILED(GetPocketInfoAsJSON(jsonPocketInfo)))
        return false;
    // Extra members are copied in after the built ones. Every call therefore publishes them on top
    // of the info that GetPocketInfoAsJSON built.
    for (const CJSONMember& rMember : m_jObjPocketExtraData)
        jsonPocketInfo.Set(rMember.strName, rMember.value);
    std::string strText;
    // Writing can throw. Catching here turns a failed write into a false result instead of an
    // exception leaving UpdatePocketInfo.
    try
    {
        CJSONWriter::Write(jsonPocketInfo, strText);
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to write JSON to stream: %s", e.what());
        return false;
    }
    // For a pocket ID of "p42" the key is "/pocket-info/p42".
    const CKRString strKey = CKRString::FormatString("/pocket-info/%s", m_objStartInfo.GetPocketID().c_str());
    // The entry expires on its own unless UpdatePocketInfo runs again before the 10 seconds pass.
    if (KR_CALL_FAILED_NAMED(m_objMemCache.MemCacheSet(strKey, 10, CKRString(std::string_view(strText))),
                             "m_objMemCache.MemCacheSet(strKey, 10, streamOutput.str())"))
        return false;
    return true;
}

bool CPocketServer::GetPocketInfoAsJSON(CJSONObject& rJSONPocketInfo)
{
    // The status is read once, so the "status" member and the READY branch below both go by the
    // same value even if the atomic changes meanwhile.
    const POCKET_SERVER_STATUS eStatus = m_eStatus.load();
    if (KR_IS_FALSE(m_eStatus != POCKET_SERVER_STATUS_INIT))
        return false;
    const CPocketServerStartInfo& rStartInfo = m_objStartInfo;
    // The results of these setters are discarded: a member that cannot be set is just missing and
    // does not fail the whole info.
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONPocketInfo, SZ_ID, m_objStartInfo.GetPocketID())));
    static_cast<void>(KR_CALL_FAILED_NAMED(JSON_SetPropValue(rJSONPocketInfo, SZ_STATUS, CKRString(ToString(eStatus))),
                                           "JSON_SetPropValue(rJSONPocketInfo, SZ_STATUS, ToString(m_eStatus))"));
    static_cast<void>(
        KR_CALL_FAILED(JSON_SetPropValue(rJSONPocketInfo, SZ_SERVER_PLAYABLE_HASH, rStartInfo.GetPlayableHash())));
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONPocketInfo, SZ_PRODUCT_NAME, rStartInfo.GetProductName())));
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONPocketInfo, SZ_LOCALE, rStartInfo.GetLocale())));
    CRefPtr<CPocket> spPocket = GetPocket();
    // Only a READY pocket is asked for its server data, which brings its own public address.
    // Otherwise the address is built from the listen settings: host "gamehost" with port 7000
    // gives "gamehost:7000".
    if (spPocket && eStatus == POCKET_SERVER_STATUS_READY)
    {
        CPocketServerData objPocketServerData;
        if (KR_CALL_FAILED_NAMED(spPocket->GetServerData(objPocketServerData),
                                 "m_spPocket->GetServerData(objPocketServerData)"))
            return false;
        if (KR_CALL_FAILED(JSON_SetFromPocketServerData(rJSONPocketInfo, objPocketServerData)))
            return false;
    }
    else
    {
        static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(
            rJSONPocketInfo, SZ_PUBLIC_ADDRESS,
            CKRString::FormatString("%s:%d", rStartInfo.GetListenHost().c_str(), rStartInfo.GetListenPort()))));
    }
    CChangePlanStatus objStatus;
    // Install progress is added in every status past INIT. Failing to get or convert it fails the
    // whole info, so nothing is published that pass.
    if (KR_CALL_FAILED(GetDownloadProgress(objStatus)))
        return false;
    CJSONObject jsonInstallProgress;
    if (KR_CALL_FAILED(objStatus.StateCostAndProgressToJSON(jsonInstallProgress)))
        return false;
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONPocketInfo, SZ_INSTALL_PROGRESS, jsonInstallProgress)));
    return true;
}
