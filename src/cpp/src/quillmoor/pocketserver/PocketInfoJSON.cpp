/*
 * Builds the parts of the published pocket information that come from a pocket's server data.
 * JSON_SetFromPocketServerData turns the server attribute definitions into a description array,
 * and the server values into an object keyed by attribute name. It also turns the user definitions
 * into a second array and the users into session objects, then sets all of them with the public
 * address. Definition objects come from DefinitionObject, which logs the whole definition through
 * LogPocketAttrDef whenever a member cannot be set. Value objects come from JSON_SetAttrValue,
 * used both for a definition's valid values and for actual values. Only a value whose name has no
 * definition, or whose definition has an empty type, fails the build.
 */
#include "quillmoor/pocketserver/PocketInfoJSON.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/internal/PocketServerMemberNames.h"

namespace {

constexpr const char SZ_NAME[] = "name";
constexpr const char SZ_DISPLAY_NAME[] = "display_name";
constexpr const char SZ_ATTRIBUTE_TYPE[] = "type";
constexpr const char SZ_HAS_VALIDATION[] = "has_validation";
constexpr const char SZ_IS_USER_SETTABLE[] = "is_user_settable";
constexpr const char SZ_IS_MUTEX[] = "is_mutex";
constexpr const char SZ_MIN_LENGTH[] = "min_length";
constexpr const char SZ_MAX_LENGTH[] = "max_length";
constexpr const char SZ_MIN_VALUE[] = "min_value";
constexpr const char SZ_MAX_VALUE[] = "max_value";
constexpr const char SZ_VALID_VALUES[] = "valid_values";
constexpr const char SZ_VALUE[] = "value";
constexpr const char SZ_DISPLAY[] = "display";
constexpr const char SZ_CONNECTED[] = "connected";
constexpr const char SZ_ATTRIBUTES[] = "attributes";
constexpr const char SZ_GAME_ATTRIBUTE_DESCRIPTION[] = "game_attribute_description";
constexpr const char SZ_GAME_ATTRIBUTE_VALUES[] = "game_attribute_values";
constexpr const char SZ_USER_ATTRIBUTE_DESCRIPTION[] = "user_attribute_description";
constexpr const char SZ_SESSIONS[] = "sessions";
// Key of the user value that marks a user to leave out of the sessions.
constexpr const char SZ_AI[] = "AI";

// Reports a member that could not be set and logs its whole definition.
void ReportMember(bool bFailed, const CPocketAttrDef& rAttrDef)
{
    // Failures are not returned: the member is simply missing. The definition is logged once per
    // failed member, so three failures log it three times.
    if (bFailed)
        LogPocketAttrDef(rAttrDef);
}

CJSONObject DefinitionObject(const CPocketAttrDef& rAttrDef)
{
    CJSONObject jobjAttribDef;
    ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_NAME, rAttrDef.m_strName)), rAttrDef);
    ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_DISPLAY_NAME, rAttrDef.m_strDisplayName)),
                 rAttrDef);
    ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_ATTRIBUTE_TYPE, rAttrDef.m_strType)), rAttrDef);
    ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_HAS_VALIDATION, rAttrDef.m_bHasValidation)),
                 rAttrDef);
    ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_IS_USER_SETTABLE, rAttrDef.m_bIsUserSettable)),
                 rAttrDef);
    ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_IS_MUTEX, rAttrDef.m_bIsMutex)), rAttrDef);
    // Optional bounds are written only when their flag is set. Min and max values are stored as
    // strings and converted according to the definition's type.
    if (rAttrDef.m_bHasMinLength)
        ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_MIN_LENGTH, rAttrDef.m_nMinLength)), rAttrDef);
    if (rAttrDef.m_bHasMaxLength)
        ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_MAX_LENGTH, rAttrDef.m_nMaxLength)), rAttrDef);
    if (rAttrDef.m_bHasMinValue)
        ReportMember(KR_CALL_FAILED(JSON_SetTypedPropValue(jobjAttribDef, SZ_MIN_VALUE, rAttrDef.m_strType,
                                                           rAttrDef.m_strMinValue)),
                     rAttrDef);
    if (rAttrDef.m_bHasMaxValue)
        ReportMember(KR_CALL_FAILED(JSON_SetTypedPropValue(jobjAttribDef, SZ_MAX_VALUE, rAttrDef.m_strType,
                                                           rAttrDef.m_strMaxValue)),
                     rAttrDef);
    // With the flag set but no values, "valid_values" is still written, as an empty array. Each
    // entry becomes an object with "value" and "display".
    if (rAttrDef.m_bHasValidValues)
    {
        CJSONArray jarrValidValues;
        for (auto itAttrValue = rAttrDef.m_vecValidValues.begin(); itAttrValue != rAttrDef.m_vecValidValues.end();
             ++itAttrValue)
        {
            CJSONObject jobjAttrValue;
            ReportMember(KR_CALL_FAILED(JSON_SetAttrValue(jobjAttrValue, rAttrDef.m_strType, *itAttrValue)), rAttrDef);
            jarrValidValues.Append(std::move(jobjAttrValue));
        }
        ReportMember(KR_CALL_FAILED(JSON_SetPropValue(jobjAttribDef, SZ_VALID_VALUES, jarrValidValues)), rAttrDef);
    }
    return jobjAttribDef;
}

} // namespace

// Results are discarded, so a member that fails is just missing, and the result is always true.
bool JSON_SetAttrValue(CJSONObject& rJSONValue, const CKRString& rStrType, const CPocketAttrValue& rAttrValue)
{
    static_cast<void>(KR_CALL_FAILED(JSON_SetTypedPropValue(rJSONValue, SZ_VALUE, rStrType, rAttrValue.m_strValue)));
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONValue, SZ_DISPLAY, rAttrValue.m_strDisplay)));
    return true;
}

bool JSON_AddArrayAttrDefs(CJSONArray& jarr, const std::vector<CPocketAttrDef>& rVecAttrDef)
{
    // The output array keeps the order of the definition vector.
    for (const CPocketAttrDef& rAttrDef : rVecAttrDef)
        jarr.Append(DefinitionObject(rAttrDef));
    return true;
}

bool JSON_SetFromAttrValues(CJSONObject& jobj, const std::vector<CPocketAttrDef>& rVecAttrDef,
                            const PocketAttrValueMap& rMapValues)
{
    // For each value, the definitions are searched front to back for the first one with the same
    // name, so the cost is values times definitions. For example, a value "speed" with the
    // definition "speed" of type "int" becomes "speed": {"value": ..., "display": ...} with the
    // value typed as that int.
    for (const auto& [rStrName, rAttrValue] : rMapValues)
    {
        CKRString strAttrType;
        for (const CPocketAttrDef& rAttrDef : rVecAttrDef)
        {
            if (rAttrDef.m_strName == rStrName)
            {
                strAttrType = rAttrDef.m_strType;
                break;
            }
        }
        // An empty type covers both cases: no definition was found, or the definition has an empty
        // type. JSON_SetFromPocketServerData then returns before touching its output, so the
        // partial object is dropped.
        if (KR_IS_FALSE(!strAttrType.empty()))
            return false;
        CJSONObject jobjAttrValue;
        static_cast<void>(KR_CALL_FAILED(JSON_SetAttrValue(jobjAttrValue, strAttrType, rAttrValue)));
        // Keyed by attribute name, so the object has one member per map entry.
        jobj.Set(rStrName.View(), std::move(jobjAttrValue));
    }
    return true;
}

bool JSON_AddUserSessions(CJSONArray& jarr, const std::vector<CPocketUser>& rVecUsers,
                          const std::vector<CPocketAttrDef>& rVecAttrDef)
{
    for (const CPocketUser& rUser : rVecUsers)
    {
        // Only the value is checked. A user with an "AI" entry whose value is empty is still
        // listed.
        const auto itAI = rUser.m_mapValues.find(CKRString(SZ_AI));
        if (itAI != rUser.m_mapValues.end() && !itAI->second.m_strValue.empty())
            continue;
        CJSONObject jobjSession;
        // The user's ID is published as the session token.
        static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(jobjSession, SZ_USER_NAME, rUser.m_strName)));
        static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(jobjSession, SZ_SESSION_TOKEN, rUser.m_strID)));
        static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(jobjSession, SZ_CONNECTED, rUser.m_bIsConnected)));
        CJSONObject jobjAttribs;
        // One user value without a definition fails the whole array. Sessions appended before it
        // stay in jarr, but the caller discards them.
        if (KR_CALL_FAILED(JSON_SetFromAttrValues(jobjAttribs, rVecAttrDef, rUser.m_mapValues)))
            return false;
        jobjSession.Set(SZ_ATTRIBUTES, std::move(jobjAttribs));
        jarr.Append(std::move(jobjSession));
    }
    return true;
}

bool JSON_SetFromPocketServerData(CJSONObject& rJSONData, const CPocketServerData& rServerData)
{
    // All four parts are built into locals first. Any failure returns before rJSONData is changed,
    // so it never holds half of the server data.
    CJSONArray jarrServerAttribDesc;
    if (KR_CALL_FAILED(JSON_AddArrayAttrDefs(jarrServerAttribDesc, rServerData.m_vecServerAttrDefs)))
        return false;
    CJSONObject jobjServerAttribs;
    // Server values are typed by the server definitions, and user values by the user definitions
    // passed below.
    if (KR_CALL_FAILED(JSON_SetFromAttrValues(jobjServerAttribs, rServerData.m_vecServerAttrDefs,
                                              rServerData.m_mapServerAttrValues)))
        return false;
    CJSONArray jarrUserAttribDesc;
    if (KR_CALL_FAILED(JSON_AddArrayAttrDefs(jarrUserAttribDesc, rServerData.m_vecUserAttrDefs)))
        return false;
    CJSONArray jarrSessions;
    if (KR_CALL_FAILED(JSON_AddUserSessions(jarrSessions, rServerData.m_vecUsers, rServerData.m_vecUserAttrDefs)))
        return false;
    static_cast<void>(
        KR_CALL_FAILED(JSON_SetPropValue(rJSONData, SZ_GAME_ATTRIBUTE_DESCRIPTION, jarrServerAttribDesc)));
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONData, SZ_GAME_ATTRIBUTE_VALUES, jobjServerAttribs)));
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONData, SZ_USER_ATTRIBUTE_DESCRIPTION, jarrUserAttribDesc)));
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONData, SZ_SESSIONS, jarrSessions)));
    // This address comes from the server data. GetPocketInfoAsJSON sets the listen address only in
    // its other branch.
    static_cast<void>(KR_CALL_FAILED(JSON_SetPropValue(rJSONData, SZ_PUBLIC_ADDRESS, rServerData.m_strAddress)));
    return true;
}

// Logged at info level: a heading line, then one line per member that the definition has.
bool LogPocketAttrDef(const CPocketAttrDef& rAttrDef)
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Pocket attribute def:");
    KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %s", SZ_NAME, rAttrDef.m_strName.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %s", SZ_DISPLAY_NAME, rAttrDef.m_strDisplayName.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %s", SZ_ATTRIBUTE_TYPE, rAttrDef.m_strType.c_str());
    KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %d", SZ_HAS_VALIDATION, rAttrDef.m_bHasValidation ? 1 : 0);
    KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %d", SZ_IS_USER_SETTABLE, rAttrDef.m_bIsUserSettable ? 1 : 0);
    KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %d", SZ_IS_MUTEX, rAttrDef.m_bIsMutex ? 1 : 0);
    if (rAttrDef.m_bHasMinLength)
        KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %d", SZ_MIN_LENGTH, rAttrDef.m_nMinLength);
    if (rAttrDef.m_bHasMaxLength)
        KR_LOG(QUILLMOOR, LVL_INFO, "\t%s: %d", SZ_MAX_LENGTH, rAttrDef.m_nMaxLength);
    if (rAttrDef.m_bHasMinValue)
        KR_LOG(QUILLMOOR, LVL_INFO, "\t%s (type '%s'): %s", SZ_MIN_VALUE, rAttrDef.m_strType.c_str(),
               rAttrDef.m_strMinValue.c_str());
    if (rAttrDef.m_bHasMaxValue)
        KR_LOG(QUILLMOOR, LVL_INFO, "\t%s (type '%s'): %s", SZ_MAX_VALUE, rAttrDef.m_strType.c_str(),
               rAttrDef.m_strMaxValue.c_str());
    if (rAttrDef.m_bHasValidValues)
    {
        // The "valid_values:" label is logged again before each value, not once for the list.
        for (const CPocketAttrValue& rValue : rAttrDef.m_vecValidValues)
        {
            KR_LOG(QUILLMOOR, LVL_INFO, "\t%s:", SZ_VALID_VALUES);
            KR_LOG(QUILLMOOR, LVL_INFO, "\t\t%s", rValue.m_strValue.c_str());
        }
    }
    return true;
}
