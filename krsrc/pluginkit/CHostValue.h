#pragma once
// A value as the host hands it over: a page parameter, a script argument or a script result.
// Plug-in code reads it as bool, number or text; a value without such a form refuses the
// conversion with the one conversion error text below.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qpk {

class CHostValue;
using CHostValueList = std::vector<CHostValue>;
using CHostValueMembers = std::vector<std::pair<std::string, CHostValue>>;

// The text of every failed conversion, wherever it is reported.
extern const char* const SZ_CONVERSION_ERROR;

class CHostValue
{
public:
    enum Kind
    {
        KIND_EMPTY = 0, // an absent parameter, a script's null or undefined, a method without result
        KIND_BOOL,
        KIND_NUMBER,
        KIND_TEXT,
        KIND_LIST,   // a script array
        KIND_OBJECT, // a script object, its members in order
    };

    CHostValue() = default;
    CHostValue(bool bValue);
    CHostValue(double dValue);
    CHostValue(std::int32_t nValue);
    CHostValue(std::uint32_t nValue);
    CHostValue(const char* szText);
    CHostValue(std::string strText);
    static CHostValue List(CHostValueList vecItems);
    static CHostValue Object(CHostValueMembers vecMembers);

    Kind getKind() const { return m_eKind; }
    bool isEmpty() const { return m_eKind == KIND_EMPTY; }

    // Each conversion fills the result and is true, or leaves it as it was, sets rStrError to
    // SZ_CONVERSION_ERROR and is false.
    // bool: a bool; a number (not 0); the texts "true", "1", "false", "0" (true and false in any case).
    bool toBool(bool& rbValue, std::string& rStrError) const;
    // number: a number; a bool (1 or 0); a text that is a whole finite decimal number.
    bool toNumber(double& rdValue, std::string& rStrError) const;
    // Integers: a number form that is whole and within the type's range.
    bool toInt32(std::int32_t& rnValue, std::string& rStrError) const;
    bool toUInt32(std::uint32_t& rnValue, std::string& rStrError) const;
    // text: a text; a bool ("true" or "false"); a number in its shortest exact decimal form.
    bool toText(std::string& rStrValue, std::string& rStrError) const;

    // The items of a list and the members of an object; empty for other kinds.
    const CHostValueList& getList() const { return m_vecItems; }
    const CHostValueMembers& getMembers() const { return m_vecMembers; }

    bool operator==(const CHostValue& rOther) const;

private:
    Kind m_eKind = KIND_EMPTY;
    bool m_bValue = false;
    double m_dValue = 0.0;
    std::string m_strValue;
    CHostValueList m_vecItems;
    CHostValueMembers m_vecMembers;
};

// The conversions by target type, for the scripting base's argument lists.
bool FromHostValue(const CHostValue& value, bool& rValue, std::string& rStrError);
bool FromHostValue(const CHostValue& value, double& rValue, std::string& rStrError);
bool FromHostValue(const CHostValue& value, std::int32_t& rValue, std::string& rStrError);
bool FromHostValue(const CHostValue& value, std::uint32_t& rValue, std::string& rStrError);
bool FromHostValue(const CHostValue& value, std::string& rValue, std::string& rStrError);
bool FromHostValue(const CHostValue& value, CHostValue& rValue, std::string& rStrError);

} // namespace qpk
