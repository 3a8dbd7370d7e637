#pragma once
// Host values as JSON values and back, for script arguments and results.

#include "krsrc/pluginkit/CHostValue.h"

#include <nlohmann/json.hpp>

namespace qph {

// null for an empty value; a whole number within 2^53 as an integer.
nlohmann::ordered_json HostValueToJson(const qpk::CHostValue& value);
// Objects keep their members' order.
qpk::CHostValue HostValueFromJson(const nlohmann::ordered_json& json);

} // namespace qph
