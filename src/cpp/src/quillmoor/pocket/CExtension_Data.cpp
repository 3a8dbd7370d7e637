// The extension's answers about its server and clients, copied into the host's records and
// freed with the free entries of the answer's generation and version.
#include "quillmoor/pocket/CExtension.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketClientData.h"
#include "quillmoor/pocket/CPocketServerData.h"
#include "quillmoor/pocket/internal/ExtensionCalls.h"

#include <algorithm>
#include <cstring>

namespace {

// A null string in a data record is empty text.
CKRString Text(const QMChar* sz)
{
    // Text from QMChar strings is converted with FromUCS2. A null pointer becomes an empty
    // CKRString rather than an error, so unset fields in a record read as empty text.
    return sz ? CKRString::FromUCS2(sz) : CKRString();
}

CKRString Text(const QM2Char* sz)
{
    // QM2Char text is taken as UTF-8 with its length found by std::strlen, so it must be
    // zero-terminated.
    return sz ? CKRString::FromUTF8(sz, std::strlen(sz)) : CKRString();
}

CPocketAttrValue ValueOf(const QMChar* sz)
{
    // The oldest records hold a value as bare text, so the CPocketAttrValue is built from that one
    // string.
    return CPocketAttrValue(Text(sz));
}

CPocketAttrValue ValueOf(const QXAttrValue& objValue)
{
    // Value records carry separate value and display texts; each is converted on its own, and a
    // null one becomes empty.
    return CPocketAttrValue(Text(objValue.m_szValue), Text(objValue.m_szDisplay));
}

CPocketAttrValue ValueOf(const QX2AttrValue& objValue)
{
    return CPocketAttrValue(Text(objValue.m_szValue), Text(objValue.m_szDisplay));
}

template <class TDef>
void FillFlags(CPocketAttrDef& rDef, const TDef& objDef)
{
    rDef.m_strType = Text(objDef.m_szType);
    rDef.m_strName = Text(objDef.m_szName);
    rDef.m_bHasMinValue = objDef.m_bHasMinValue;
    rDef.m_bHasMaxValue = objDef.m_bHasMaxValue;
    rDef.m_bHasMinLength = objDef.m_bHasMinLength;
    rDef.m_bHasMaxLength = objDef.m_bHasMaxLength;
    rDef.m_bHasValidValues = objDef.m_bHasValidValues;
    rDef.m_bHasValidation = objDef.m_bHasValidation;
    rDef.m_bIsUserSettable = objDef.m_bIsUserSettable;
    rDef.m_bIsMutex = objDef.m_bIsMutex;
    rDef.m_strMinValue = Text(objDef.m_szMinValue);
    rDef.m_strMaxValue = Text(objDef.m_szMaxValue);
    rDef.m_nMinLength = objDef.m_nMinLength;
    rDef.m_nMaxLength = objDef.m_nMaxLength;
}

// Overload resolution picks this over the template below for the oldest definition record, whose
// valid values are a bare string array and which has no display name.
CPocketAttrDef DefOf(const QXAttrDef& objDef)
{
    CPocketAttrDef def;
    FillFlags(def, objDef);
    // The null test sits in the loop condition, so a null array with a nonzero count adds nothing.
    for (std::uint32_t i = 0; objDef.m_aszValidValues && i < objDef.m_nValidValues; ++i)
        def.m_vecValidValues.push_back(ValueOf(objDef.m_aszValidValues[i]));
    return def;
}

template <class TDef>
CPocketAttrDef DefOf(const TDef& objDef)
{
    CPocketAttrDef def;
    FillFlags(def, objDef);
    def.m_strDisplayName = Text(objDef.m_szDisplayName);
    for (std::uint32_t i = 0; objDef.m_pValidValues && i < objDef.m_nValidValues; ++i)
        def.m_vecValidValues.push_back(ValueOf(objDef.m_pValidValues[i]));
    return def;
}

// A null array with a count is read as empty: the count cannot be trusted without it.
template <class TDef>
std::uint32_t CountOf(const TDef* pArray, std::uint32_t nCount)
{
    // Example: (nullptr, 5) gives 0 and (p, 5) gives 5.
    return pArray ? nCount : 0;
}

template <class TDef, class TValues>
void FillDefsAndValues(std::vector<CPocketAttrDef>& rVecDefs, PocketAttrValueMap& rMapValues, const TDef* pDefs,
                       std::uint32_t nDefs, const TValues* pValues)
{
    // Each definition is appended. When a value array is present, the definition's name is mapped
    // to the value at the same index, so that array is read at every index below nDefs. If a name
    // repeats, the map keeps the later value.
    nDefs = CountOf(pDefs, nDefs);
    for (std::uint32_t i = 0; i < nDefs; ++i)
    {
        rVecDefs.push_back(DefOf(pDefs[i]));
        if (pValues)
            rMapValues[Text(pDefs[i].m_szName)] = ValueOf(pValues[i]);
    }
}

// QXUser and QXUserV4 records have no connection flag, so users from those generations are always
// reported as not connected. Every other user type is read through the template's m_bConnected.
bool IsConnected(const QXUser&) { return false; }
bool IsConnected(const QXUserV4&) { return false; }
template <class TUser>
bool IsConnected(const TUser& objUser)
{
    return objUser.m_bConnected;
}

// The oldest user record holds its values as the string array m_aszValues, and later ones use
// m_pValues. The auto return keeps each one's element type, so the matching ValueOf overload is
// chosen.
const QMChar* const* ValuesOf(const QXUser& objUser) { return objUser.m_aszValues; }
template <class TUser>
auto ValuesOf(const TUser& objUser)
{
    return objUser.m_pValues;
}

template <class TData>
void FillServerData(CPocketServerData& rData, void* qxServer, const TData& objServer)
{
    // Serves all server-data generations through the field names they share. Users and definitions
    // are appended to the vectors, so a record filled twice collects duplicates, while attribute
    // values overwrite by name.
    rData.m_qxServer = qxServer;
    rData.m_strAddress = Text(objServer.m_szAddress);
    rData.m_nServerValue = objServer.m_nServerValue;
    // A null user-definition array counts as zero definitions, which also stops any user value
    // from being mapped below.
    const std::uint32_t nUserDefs = CountOf(objServer.m_pUserAttrDefs, objServer.m_nUserAttrDefs);
    for (std::uint32_t i = 0; i < CountOf(objServer.m_pUsers, objServer.m_nUsers); ++i)
    {
        const auto& objUser = objServer.m_pUsers[i];
        CPocketUser user;
        user.m_strName = Text(objUser.m_szName);
        user.m_strID = Text(objUser.m_szID);
        user.m_bIsConnected = IsConnected(objUser);
        // A user carrying fewer values than there are definitions gives only the values it has.
        const auto pValues = ValuesOf(objUser);
        // Example: a user with 5 values against 3 definitions gets 3 values, keyed by the names of
        // definitions 0 to 2; with 2 values and 3 definitions it gets 2.
        const std::uint32_t nValues = std::min(CountOf(pValues, objUser.m_nValues), nUserDefs);
        for (std::uint32_t j = 0; j < nValues; ++j)
            user.m_mapValues[Text(objServer.m_pUserAttrDefs[j].m_szName)] = ValueOf(pValues[j]);
        rData.m_vecUsers.push_back(std::move(user));
    }
    // Server values are indexed by the server definitions, so the value array is read at each
    // definition index.
    FillDefsAndValues(rData.m_vecServerAttrDefs, rData.m_mapServerAttrValues, objServer.m_pServerAttrDefs,
                      objServer.m_nServerAttrDefs, objServer.m_pServerAttrValues);
    // nUserDefs is already clamped, so a null definition array adds nothing here.
    for (std::uint32_t i = 0; i < nUserDefs; ++i)
        rData.m_vecUserAttrDefs.push_back(DefOf(objServer.m_pUserAttrDefs[i]));
}

} // namespace

// Generations are tried newest first: the QX2 table when loaded, else the QX V7, V4 and oldest
// entries in turn. When the last entry tried is absent, the call returns true with rServerData
// untouched, which callers cannot tell from an empty answer.
bool CExtension::GetServerData(void* qxServer, CPocketServerData& rServerData)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (!m_pQX2Funcs->QX2_GetServerData)
            return true;
        // Zero-initialised so any field the extension leaves unset reads as null or zero, both in
        // FillServerData and in the frees.
        QX2ServerData objServer{};
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_GetServerData(static_cast<QX2Server>(qxServer), &objServer)))
            return false;
        FillServerData(rServerData, qxServer, objServer);
        // Frees run only after FillServerData has converted every string. They get the extension's
        // raw counts, not the clamped ones, and the value array is freed with the definition count
        // because values are indexed by definition.
        QM2_FreeUserArray(this, objServer.m_nUsers, objServer.m_pUsers);
        QM2_FreeAttrDefArray(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrDefs);
        QM2_FreeAttrValueArray(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrValues);
        QM2_FreeAttrDefArray(this, objServer.m_nUserAttrDefs, objServer.m_pUserAttrDefs);
        QM2_Free(this, objServer.m_szAddress);
        return true;
    }
    if (m_pQXFuncs->QX_GetServerDataV7)
    {
        QXServerDataV7 objServer{};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetServerDataV7(static_cast<QXServer>(qxServer), &objServer)))
            return false;
        FillServerData(rServerData, qxServer, objServer);
        // Each generation has its own free entries: V7 users go to the V7 user free, while V7 and
        // V4 definitions share the V4 definition free.
        QM_FreeUserArrayV7(this, objServer.m_nUsers, objServer.m_pUsers);
        QM_FreeAttrDefArrayV4(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrDefs);
        QM_FreeAttrValueArray(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrValues);
        QM_FreeAttrDefArrayV4(this, objServer.m_nUserAttrDefs, objServer.m_pUserAttrDefs);
        QM_Free(this, objServer.m_szAddress);
        return true;
    }
    if (m_pQXFuncs->QX_GetServerDataV4)
    {
        QXServerDataV4 objServer{};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetServerDataV4(static_cast<QXServer>(qxServer), &objServer)))
            return false;
        FillServerData(rServerData, qxServer, objServer);
        QM_FreeUserArrayV4(this, objServer.m_nUsers, objServer.m_pUsers);
        QM_FreeAttrDefArrayV4(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrDefs);
        QM_FreeAttrValueArray(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrValues);
        QM_FreeAttrDefArrayV4(this, objServer.m_nUserAttrDefs, objServer.m_pUserAttrDefs);
        QM_Free(this, objServer.m_szAddress);
        return true;
    }
    if (!m_pQXFuncs->QX_GetServerData)
        return true;
    QXServerData objServer{};
    if (KR_CALL_FAILED(m_pQXFuncs->QX_GetServerData(static_cast<QXServer>(qxServer), &objServer)))
        return false;
    FillServerData(rServerData, qxServer, objServer);
    QM_FreeUserArray(this, objServer.m_nUsers, objServer.m_pUsers);
    QM_FreeAttrDefArray(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrDefs);
    // The oldest server values are bare strings, so they go to the string-array free rather than
    // the value-array free.
    QM_FreeStringArray(this, objServer.m_nServerAttrDefs, objServer.m_pServerAttrValues);
    QM_FreeAttrDefArray(this, objServer.m_nUserAttrDefs, objServer.m_pUserAttrDefs);
    QM_Free(this, objServer.m_szAddress);
    return true;
}

// Same order and rules as GetServerData, with three generations: QX2, QX V4 and the oldest QX
// entry.
bool CExtension::GetClientData(void* qxClient, CPocketClientData& rClientData)
{
    if (KR_HANDED_IN_NULL(qxClient) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (!m_pQX2Funcs->QX2_GetClientData)
            return true;
        QX2ClientData objClient{};
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_GetClientData(static_cast<QX2Client>(qxClient), &objClient)))
            return false;
        rClientData.m_qxClient = qxClient;
        // The newer records carry a whole resolution record, which is copied as is.
        rClientData.m_objResolution = objClient.m_objResolution;
        FillDefsAndValues(rClientData.m_vecClientAttrDefs, rClientData.m_mapClientAttrValues, objClient.m_pAttrDefs,
                          objClient.m_nAttrDefs, objClient.m_pAttrValues);
        QM2_FreeAttrDefArray(this, objClient.m_nAttrDefs, objClient.m_pAttrDefs);
        QM2_FreeAttrValueArray(this, objClient.m_nAttrDefs, objClient.m_pAttrValues);
        return true;
    }
    if (m_pQXFuncs->QX_GetClientDataV4)
    {
        QXClientDataV4 objClient{};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetClientDataV4(static_cast<QXClient>(qxClient), &objClient)))
            return false;
        rClientData.m_qxClient = qxClient;
        rClientData.m_objResolution = objClient.m_objResolution;
        FillDefsAndValues(rClientData.m_vecClientAttrDefs, rClientData.m_mapClientAttrValues, objClient.m_pAttrDefs,
                          objClient.m_nAttrDefs, objClient.m_pAttrValues);
        QM_FreeAttrDefArrayV4(this, objClient.m_nAttrDefs, objClient.m_pAttrDefs);
        QM_FreeAttrValueArray(this, objClient.m_nAttrDefs, objClient.m_pAttrValues);
        return true;
    }
    if (!m_pQXFuncs->QX_GetClientData)
        return true;
    QXClientData objClient{};
    if (KR_CALL_FAILED(m_pQXFuncs->QX_GetClientData(static_cast<QXClient>(qxClient), &objClient)))
        return false;
    rClientData.m_qxClient = qxClient;
    // The oldest record stores width, height and the full-screen flag as separate fields, so the
    // resolution is rebuilt from them. Its refresh rate is set to zero because this generation has
    // none.
    rClientData.m_objResolution.m_nWidth = objClient.m_nWidth;
    rClientData.m_objResolution.m_nHeight = objClient.m_nHeight;
    // Only the low byte of the flag counts: 0x01 gives true and 0x100 gives false.
    rClientData.m_objResolution.m_bFullscreen = (objClient.m_bFullscreen & 0xFFu) != 0;
    rClientData.m_objResolution.m_nRefreshRate = 0;
    FillDefsAndValues(rClientData.m_vecClientAttrDefs, rClientData.m_mapClientAttrValues, objClient.m_pAttrDefs,
                      objClient.m_nAttrDefs, objClient.m_aszAttrValues);
    QM_FreeAttrDefArray(this, objClient.m_nAttrDefs, objClient.m_pAttrDefs);
    QM_FreeStringArray(this, objClient.m_nAttrDefs, objClient.m_aszAttrValues);
    return true;
}

// ---- Attribute getters ----

namespace {

// A record answer: both texts must be set; they are copied and freed either way.
template <class TValue>
bool TakeRecordAnswer(TValue& objValue, bool (*pfFree)(void*, void*), void* pvContext, CKRString& rStrValue,
                      CKRString& rStrDisplay)
{
    // Succeeds only when both texts are non-null, and on failure the outputs keep their old
    // contents. Both pointers are handed to pfFree either way, so the caller must not free them
    // again.
    bool bResult = !KR_IS_NULL(objValue.m_szValue) && !KR_IS_NULL(objValue.m_szDisplay);
    if (bResult)
    {
        rStrValue = Text(objValue.m_szValue);
        rStrDisplay = Text(objValue.m_szDisplay);
    }
    pfFree(pvContext, objValue.m_szValue);
    pfFree(pvContext, objValue.m_szDisplay);
    return bResult;
}

// The oldest getters answer with one bare string, which is copied into both the value and the
// display output. A null answer returns false and frees nothing.
bool TakeStringAnswer(QMChar* szAttrValue, bool (*pfFree)(void*, void*), void* pvContext, CKRString& rStrValue,
                      CKRString& rStrDisplay)
{
    if (KR_IS_NULL(szAttrValue))
        return false;
    rStrValue = rStrDisplay = Text(szAttrValue);
    pfFree(pvContext, szAttrValue);
    return true;
}

} // namespace

// An absent QX2 entry, or an absent oldest QX entry, returns true with the outputs untouched; an
// absent QX V4 entry instead falls through to the oldest one. False means a rejected handle, no
// table, a flagged call or a missing text in the answer.
bool CExtension::GetClientAttrValue(void* qxClient, const CKRString& rStrAttrName, CKRString& rStrValue,
                                    CKRString& rStrDisplay)
{
    if (KR_HANDED_IN_NULL(qxClient) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (!m_pQX2Funcs->QX2_GetClientAttrValue)
            return true;
        QX2AttrValue objValue{};
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_GetClientAttrValue(static_cast<QX2Client>(qxClient), rStrAttrName.c_str(),
                                                               &objValue)))
            return false;
        return TakeRecordAnswer(objValue, QM2_Free, this, rStrValue, rStrDisplay);
    }
    if (m_pQXFuncs->QX_GetClientAttrValueV4)
    {
        QXAttrValue objValue{};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetClientAttrValueV4(static_cast<QXClient>(qxClient),
                                                               rStrAttrName.GetWide().c_str(), &objValue)))
            return false;
        return TakeRecordAnswer(objValue, QM_Free, this, rStrValue, rStrDisplay);
    }
    if (!m_pQXFuncs->QX_GetClientAttrValue)
        return true;
    // The oldest entry signals failure only by returning null, so there is no KR_CALL_FAILED check
    // here.
    QMChar* szAttrValue = m_pQXFuncs->QX_GetClientAttrValue(static_cast<QXClient>(qxClient),
                                                            rStrAttrName.GetWide().c_str());
    return TakeStringAnswer(szAttrValue, QM_Free, this, rStrValue, rStrDisplay);
}

// Same dispatch and outcomes as GetClientAttrValue, applied to the server handle and its entries.
bool CExtension::GetServerAttrValue(void* qxServer, const CKRString& rStrAttrName, CKRString& rStrValue,
                                    CKRString& rStrDisplay)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (!m_pQX2Funcs->QX2_GetServerAttrValue)
            return true;
        QX2AttrValue objValue{};
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_GetServerAttrValue(static_cast<QX2Server>(qxServer), rStrAttrName.c_str(),
                                                               &objValue)))
            return false;
        return TakeRecordAnswer(objValue, QM2_Free, this, rStrValue, rStrDisplay);
    }
    if (m_pQXFuncs->QX_GetServerAttrValueV4)
    {
        QXAttrValue objValue{};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetServerAttrValueV4(static_cast<QXServer>(qxServer),
                                                               rStrAttrName.GetWide().c_str(), &objValue)))
            return false;
        return TakeRecordAnswer(objValue, QM_Free, this, rStrValue, rStrDisplay);
    }
    if (!m_pQXFuncs->QX_GetServerAttrValue)
        return true;
    QMChar* szAttrValue = m_pQXFuncs->QX_GetServerAttrValue(static_cast<QXServer>(qxServer),
                                                            rStrAttrName.GetWide().c_str());
    return TakeStringAnswer(szAttrValue, QM_Free, this, rStrValue, rStrDisplay);
}

// Same dispatch as the other getters; the user ID and attribute name go to QX2 as c_str() text and
// to QX as GetWide() text.
bool CExtension::GetUserAttrValue(void* qxServer, const CKRString& rStrUserID, const CKRString& rStrAttrName,
                                  CKRString& rStrValue, CKRString& rStrDisplay)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (!m_pQX2Funcs->QX2_GetUserAttrValue)
            return true;
        QX2AttrValue objValue{};
        if (KR_CALL_FAILED(m_pQX2Funcs->QX2_GetUserAttrValue(static_cast<QX2Server>(qxServer), rStrUserID.c_str(),
                                                             rStrAttrName.c_str(), &objValue)))
            return false;
        return TakeRecordAnswer(objValue, QM2_Free, this, rStrValue, rStrDisplay);
    }
    if (m_pQXFuncs->QX_GetUserAttrValueV4)
    {
        QXAttrValue objValue{};
        if (KR_CALL_FAILED(m_pQXFuncs->QX_GetUserAttrValueV4(static_cast<QXServer>(qxServer),
                                                             rStrUserID.GetWide().c_str(),
                                                             rStrAttrName.GetWide().c_str(), &objValue)))
            return false;
        return TakeRecordAnswer(objValue, QM_Free, this, rStrValue, rStrDisplay);
    }
    if (!m_pQXFuncs->QX_GetUserAttrValue)
        return true;
    QMChar* szAttrValue = m_pQXFuncs->QX_GetUserAttrValue(
        static_cast<QXServer>(qxServer), rStrUserID.GetWide().c_str(), rStrAttrName.GetWide().c_str());
    return TakeStringAnswer(szAttrValue, QM_Free, this, rStrValue, rStrDisplay);
}

// Unlike the attribute getters, a missing entry here returns false rather than true. The QX table
// is asked only through its V5 entry.
bool CExtension::GetPocketId(void* qxServer, CKRString& rStrPocketID)
{
    if (KR_HANDED_IN_NULL(qxServer) || KR_IS_NULL(m_pQXFuncs || m_pQX2Funcs))
        return false;
    if (m_pQX2Funcs)
    {
        if (QM_ENTRY_MISSING(m_pQX2Funcs, QX2_GetPocketId))
            return false;
        QM2Char* szPocketId = m_pQX2Funcs->QX2_GetPocketId(static_cast<QX2Server>(qxServer));
        if (KR_IS_NULL(szPocketId))
            return false;
        // The text is converted into rStrPocketID before the answer goes back to the extension's
        // free.
        rStrPocketID = Text(szPocketId);
        QM2_Free(this, szPocketId);
        return true;
    }
    if (QM_ENTRY_MISSING(m_pQXFuncs, QX_GetPocketIdV5))
        return false;
    QMChar* szPocketId = m_pQXFuncs->QX_GetPocketIdV5(static_cast<QXServer>(qxServer));
    if (KR_IS_NULL(szPocketId))
        return false;
    rStrPocketID = Text(szPocketId);
    QM_Free(this, szPocketId);
    return true;
}
