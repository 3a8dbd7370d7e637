#pragma once
// The pieces of the pocket information that come from the extension's server data: attribute
// definitions, attribute values typed by their definitions, and user sessions.

#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/pocket/CPocketAttrDef.h"
#include "quillmoor/pocket/CPocketServerData.h"
#include "quillmoor/pocket/CPocketUser.h"

#include <vector>

// "game_attribute_description", "game_attribute_values", "user_attribute_description",
// "sessions" and "public_address"; false when a value has no definition.
bool JSON_SetFromPocketServerData(CJSONObject& rJSONData, const CPocketServerData& rServerData);
// One definition object each; a member that cannot be set is left out and the definition
// logged. Always true.
bool JSON_AddArrayAttrDefs(CJSONArray& jarr, const std::vector<CPocketAttrDef>& rVecAttrDef);
// One value object per entry, typed by the first definition of that name; false (members set
// so far stay) at a value without a definition or with an empty type.
bool JSON_SetFromAttrValues(CJSONObject& jobj, const std::vector<CPocketAttrDef>& rVecAttrDef,
                            const PocketAttrValueMap& rMapValues);
// Users whose "AI" value is not empty are left out.
bool JSON_AddUserSessions(CJSONArray& jarr, const std::vector<CPocketUser>& rVecUsers,
                          const std::vector<CPocketAttrDef>& rVecAttrDef);
// "value" typed by rStrType, then "display". Always true.
bool JSON_SetAttrValue(CJSONObject& rJSONValue, const CKRString& rStrType, const CPocketAttrValue& rAttrValue);
// Logs the definition, one line a member. Always true.
bool LogPocketAttrDef(const CPocketAttrDef& rAttrDef);
