/*
 * Converts host values to ordered JSON and back, recursing through lists and objects. Booleans and
 * text map directly. Whole numbers go out as JSON integers, and any JSON number comes back in as a
 * double. An empty value maps to null, and null comes back as an empty value.
 */
#include "pluginhost/internal/HostValueJson.h"

#include <cmath>

namespace qph {

namespace {

// Up to 2^53 every whole number has an exact double, so the cast below loses nothing.
constexpr double MAX_EXACT_INTEGER = 9007199254740992.0; // 2^53

} // namespace

nlohmann::ordered_json HostValueToJson(const qpk::CHostValue& value)
{
    // Each branch calls the converter matching the kind just checked, so its error text is not
    // read.
    std::string strIgnored;
    switch (value.getKind())
    {
    case qpk::CHostValue::KIND_BOOL:
    {
        bool bValue = false;
        value.toBool(bValue, strIgnored);
        return bValue;
    }
    case qpk::CHostValue::KIND_NUMBER:
    {
        double dValue = 0.0;
        value.toNumber(dValue, strIgnored);
        // Example: 3.0 becomes integer 3; 2.5 stays a double; 1e300 is whole but above 2^53, so it
        // stays a double.
        if (std::isfinite(dValue) && std::trunc(dValue) == dValue && std::fabs(dValue) <= MAX_EXACT_INTEGER)
            return static_cast<std::int64_t>(dValue);
        return dValue; // not finite: written as null
    }
    case qpk::CHostValue::KIND_TEXT:
    {
        std::string strValue;
        value.toText(strValue, strIgnored);
        return strValue;
    }
    case qpk::CHostValue::KIND_LIST:
    {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const qpk::CHostValue& item : value.getList())
            array.push_back(HostValueToJson(item));
        return array;
    }
    case qpk::CHostValue::KIND_OBJECT:
    {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        // A repeated name overwrites the earlier value and keeps the position where it first
        // appeared.
        for (const auto& [strName, member] : value.getMembers())
            object[strName] = HostValueToJson(member);
        return object;
    }
    case qpk::CHostValue::KIND_EMPTY:
        break;
    }
    // KIND_EMPTY, and any kind not handled above, becomes null.
    return nullptr;
}

qpk::CHostValue HostValueFromJson(const nlohmann::ordered_json& json)
{
    switch (json.type())
    {
    case nlohmann::ordered_json::value_t::boolean:
        return qpk::CHostValue(json.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
        // Every JSON number becomes a double, so integers beyond 2^53 round to the nearest double.
        return qpk::CHostValue(json.get<double>());
    case nlohmann::ordered_json::value_t::string:
        return qpk::CHostValue(json.get<std::string>());
    case nlohmann::ordered_json::value_t::array:
    {
        qpk::CHostValueList vecItems;
        for (const auto& item : json)
            vecItems.push_back(HostValueFromJson(item));
        return qpk::CHostValue::List(std::move(vecItems));
    }
    case nlohmann::ordered_json::value_t::object:
    {
        qpk::CHostValueMembers vecMembers;
        // items() walks the members in their stored order, which ordered_json keeps from the
        // input.
        for (const auto& [strName, member] : json.items())
            vecMembers.emplace_back(strName, HostValueFromJson(member));
        return qpk::CHostValue::Object(std::move(vecMembers));
    }
    default:
        // null and any other type become an empty value.
        return qpk::CHostValue();
    }
}

} // namespace qph
