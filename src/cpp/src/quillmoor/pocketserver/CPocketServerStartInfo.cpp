/*
 * Holds the arguments of start_pocket and reads them from the command's JSON object. These are the
 * content folder, warehouse host and port, an optional force-update flag, product name, playable
 * hash, locale, pocket id and listen address. The warehouse host and port go into locals and
 * become the connect data only after every member has been read and both ports pass their checks.
 */
#include "quillmoor/pocketserver/CPocketServerStartInfo.h"

#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/internal/PocketServerMemberNames.h"
#include "quillmoor/protocol/CCWProductRef.h"

namespace {

constexpr const char SZ_DIRECTORY[] = "directory";
constexpr const char SZ_FORCE_UPDATE[] = "force_update";
constexpr const char SZ_POCKET_ID[] = "pocket_id";
constexpr const char SZ_LISTEN_HOST[] = "listen_host";
constexpr const char SZ_LISTEN_PORT[] = "listen_port";

} // namespace

// Takes every value as given, with none of the port checks FromJSON applies.
CPocketServerStartInfo::CPocketServerStartInfo(const CKRString& rStrContentDir, const CCWConnectData& rConnectData,
                                               bool bForceUpdate, const CKRString& rStrProductName,
                                               const CKRString& rStrPlayableHash, const CKRString& rStrLocale,
                                               const CKRString& rStrPocketID, const CKRString& rStrListenHost,
                                               std::int32_t nListenPort)
    : m_strContentDir(rStrContentDir), m_objCWConnectData(rConnectData), m_bForceUpdate(bForceUpdate),
      m_strProductName(rStrProductName), m_strPlayableHash(rStrPlayableHash), m_strLocale(rStrLocale),
      m_strPocketID(rStrPocketID), m_strListenHost(rStrListenHost), m_nListenPort(nListenPort)
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Content dir: %s", PeerTextForLog(m_strContentDir.View()).c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Product name: %s", PeerTextForLog(m_strProductName.View()).c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "Playable hash: %s", PeerTextForLog(m_strPlayableHash.View()).c_str());
}

bool CPocketServerStartInfo::FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError)
{
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_DIRECTORY, m_strContentDir, pStrError)))
        return false;
    // The host and port stay local, so a failed read or a bad port leaves the previous connect
    // data untouched.
    CKRString strCWHost;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_CW_HOST, strCWHost, pStrError)))
        return false;
    std::int32_t nCWPort = -1;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_CW_PORT, nCWPort, pStrError)))
        return false;
    // Without the member the flag stays as it is.
    if (JSON_HasProp(rJSONObject, SZ_FORCE_UPDATE) &&
        KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_FORCE_UPDATE, m_bForceUpdate, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PRODUCT_NAME, m_strProductName, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_PLAYABLE_HASH, m_strPlayableHash, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_LOCALE, m_strLocale, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_POCKET_ID, m_strPocketID, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_LISTEN_HOST, m_strListenHost, pStrError)))
        return false;
    if (KR_CALL_FAILED(JSON_GetPropValue(rJSONObject, SZ_LISTEN_PORT, m_nListenPort, pStrError)))
        return false;
    // Ports are checked only after all members are read, so a missing member is reported before a
    // bad port. For example, a warehouse port of 0 with every member present fails here with
    // "Invalid content warehouse port: 0".
    if (KR_IS_FALSE(nCWPort > 0))
    {
        if (pStrError != nullptr)
            *pStrError = CKRString::FormatString("Invalid content warehouse port: %d", nCWPort);
        return false;
    }
    // A listen port of 0 is accepted, while the warehouse port must be 1 or more. A listen port of
    // -5 fails with "Invalid listen port: -5", with m_nListenPort already holding -5.
    if (KR_IS_FALSE(m_nListenPort >= 0))
    {
        if (pStrError != nullptr)
            *pStrError = CKRString::FormatString("Invalid listen port: %d", m_nListenPort);
        return false;
    }
    // The connect data get default proxy credentials, whatever they held before.
    m_objCWConnectData = CCWConnectData(strCWHost, nCWPort, CProxyCredentials());
    return true;
}
