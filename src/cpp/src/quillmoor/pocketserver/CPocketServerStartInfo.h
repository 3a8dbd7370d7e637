#pragma once
// What a pocket server is to fetch and run, and where the pocket's game server listens: the
// arguments of the "start_pocket" command, read from the command object itself.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/protocol/CCWConnectData.h"

#include <cstdint>

class CPocketServerStartInfo
{
public:
    CPocketServerStartInfo() = default;
    // Logs the content folder, product name and playable hash.
    CPocketServerStartInfo(const CKRString& rStrContentDir, const CCWConnectData& rConnectData, bool bForceUpdate,
                           const CKRString& rStrProductName, const CKRString& rStrPlayableHash,
                           const CKRString& rStrLocale, const CKRString& rStrPocketID,
                           const CKRString& rStrListenHost, std::int32_t nListenPort);

    // Reads the members in their fixed order and stops at the first failure, whose text goes to
    // pStrError; members read before it keep their new values. The connect data change only
    // when everything was read and both ports are acceptable (warehouse above 0, listen port 0
    // or above).
    bool FromJSON(const CJSONObject& rJSONObject, CKRString* pStrError);

    const CKRString& GetContentDir() const { return m_strContentDir; }
    const CCWConnectData& GetCWConnectData() const { return m_objCWConnectData; }
    bool ForceUpdate() const { return m_bForceUpdate; }
    const CKRString& GetProductName() const { return m_strProductName; }
    const CKRString& GetPlayableHash() const { return m_strPlayableHash; }
    const CKRString& GetLocale() const { return m_strLocale; }
    const CKRString& GetPocketID() const { return m_strPocketID; }
    const CKRString& GetListenHost() const { return m_strListenHost; }
    std::int32_t GetListenPort() const { return m_nListenPort; }

private:
    CKRString m_strContentDir;
    CCWConnectData m_objCWConnectData;
    bool m_bForceUpdate = false;
    CKRString m_strProductName;
    CKRString m_strPlayableHash;
    CKRString m_strLocale;
    CKRString m_strPocketID;
    CKRString m_strListenHost;
    std::int32_t m_nListenPort = 0;
};
