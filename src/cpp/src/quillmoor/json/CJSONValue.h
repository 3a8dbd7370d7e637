#pragma once
// The JSON value tree every librarian message is built in. Objects keep their members in
// insertion order, since a message's members go on the wire in the order it wrote them.
// The three classes refer to each other, so they share this header.

#include "quillmoor/json/CJSONException.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class CJSONValue;
struct CJSONMember;

enum class JSONKind
{
    Null,
    Bool,
    Number,
    String,
    Array,
    Object,
};

class CJSONArray
{
public:
    std::size_t Size() const;
    bool Empty() const;
    // The element at an index below Size().
    const CJSONValue& operator[](std::size_t nIndex) const;
    CJSONValue& operator[](std::size_t nIndex);
    CJSONValue& Append(CJSONValue value);

    std::vector<CJSONValue>::const_iterator begin() const;
    std::vector<CJSONValue>::const_iterator end() const;

    bool operator==(const CJSONArray& rOther) const;

private:
    std::vector<CJSONValue> m_vecElements;
};

class CJSONObject
{
public:
    std::size_t Size() const;
    bool Empty() const;
    // The value of the member of exactly this name (case-sensitive), or null.
    const CJSONValue* Find(std::string_view strName) const;
    CJSONValue* Find(std::string_view strName);
    bool Has(std::string_view strName) const { return Find(strName) != nullptr; }
    // Replaces the value of an existing member in place, or appends a new member.
    CJSONValue& Set(std::string_view strName, CJSONValue value);
    // Appends without looking for an existing member; the reader has checked already.
    CJSONValue& Append(std::string strName, CJSONValue value);

    std::vector<CJSONMember>::const_iterator begin() const;
    std::vector<CJSONMember>::const_iterator end() const;

    bool operator==(const CJSONObject& rOther) const;

private:
    std::vector<CJSONMember> m_vecMembers;
};

class CJSONValue
{
public:
    // Null.
    CJSONValue();
    CJSONValue(std::nullptr_t);
    CJSONValue(bool bValue);
    CJSONValue(double dValue);
    CJSONValue(std::string strValue);
    CJSONValue(std::string_view strValue);
    // Without this a string literal would become a bool.
    CJSONValue(const char* szValue);
    CJSONValue(CJSONArray arrValue);
    CJSONValue(CJSONObject objValue);

    JSONKind GetKind() const { return static_cast<JSONKind>(m_value.index()); }
    bool IsNull() const { return GetKind() == JSONKind::Null; }

    // Each accessor throws CJSONException("Bad cast") when the value is of another kind.
    bool AsBool() const;
    double AsNumber() const;
    const std::string& AsString() const;
    const CJSONArray& AsArray() const;
    CJSONArray& AsArray();
    const CJSONObject& AsObject() const;
    CJSONObject& AsObject();

    bool operator==(const CJSONValue& rOther) const { return m_value == rOther.m_value; }

private:
    // The index order is JSONKind's.
    std::variant<std::monostate, bool, double, std::string, CJSONArray, CJSONObject> m_value;
};

struct CJSONMember
{
    std::string strName;
    CJSONValue value;

    bool operator==(const CJSONMember& rOther) const = default;
};

// Defined here, where every type of the tree is complete.
inline std::size_t CJSONArray::Size() const { return m_vecElements.size(); }
inline bool CJSONArray::Empty() const { return m_vecElements.empty(); }
inline std::size_t CJSONObject::Size() const { return m_vecMembers.size(); }
inline bool CJSONObject::Empty() const { return m_vecMembers.empty(); }
inline CJSONValue::CJSONValue() = default;
inline CJSONValue::CJSONValue(std::nullptr_t) {}
inline CJSONValue::CJSONValue(bool bValue) : m_value(bValue) {}
inline CJSONValue::CJSONValue(double dValue) : m_value(dValue) {}
inline CJSONValue::CJSONValue(std::string strValue) : m_value(std::move(strValue)) {}
inline CJSONValue::CJSONValue(std::string_view strValue) : m_value(std::string(strValue)) {}
inline CJSONValue::CJSONValue(const char* szValue) : m_value(std::string(szValue)) {}
inline CJSONValue::CJSONValue(CJSONArray arrValue) : m_value(std::move(arrValue)) {}
inline CJSONValue::CJSONValue(CJSONObject objValue) : m_value(std::move(objValue)) {}
