/*
 * Implements the tree's containers and typed access. Arrays and objects wrap vectors, and objects
 * look up members by a linear scan in insertion order. Every As accessor goes through Get, which
 * throws CJSONException with "Bad cast" when the variant holds another kind. Equality compares the
 * vectors element by element, so two objects with the same members in a different order are
 * unequal.
 */
#include "quillmoor/json/CJSONValue.h"

#include <algorithm>

namespace {

// Yields a const reference for a const variant.
template <typename T, typename Variant>
auto& Get(Variant& value)
{
    // get_if gives null for the wrong alternative instead of throwing. Because auto& deduces const
    // T& for a const variant, one template serves both the const and the mutable accessors.
    auto* pValue = std::get_if<T>(&value);
    if (pValue == nullptr)
        throw CJSONException(JSON_BAD_CAST);
    return *pValue;
}

} // namespace

const CJSONValue& CJSONArray::operator[](std::size_t nIndex) const
{
    return m_vecElements[nIndex];
}

CJSONValue& CJSONArray::operator[](std::size_t nIndex)
{
    return m_vecElements[nIndex];
}

CJSONValue& CJSONArray::Append(CJSONValue value)
{
    // The returned reference stays valid only until the array grows again and its vector
    // reallocates.
    return m_vecElements.emplace_back(std::move(value));
}

std::vector<CJSONValue>::const_iterator CJSONArray::begin() const
{
    return m_vecElements.begin();
}

std::vector<CJSONValue>::const_iterator CJSONArray::end() const
{
    return m_vecElements.end();
}

bool CJSONArray::operator==(const CJSONArray& rOther) const
{
    return m_vecElements == rOther.m_vecElements;
}

const CJSONValue* CJSONObject::Find(std::string_view strName) const
{
    // Scans from the front, so if Append ever stored a name twice, the first member with that name
    // is the one found.
    for (const CJSONMember& member : m_vecMembers)
    {
        if (member.strName == strName)
            return &member.value;
    }
    return nullptr;
}

CJSONValue* CJSONObject::Find(std::string_view strName)
{
    // Reuses the const scan. Casting the const away is sound here because this object is itself
    // not const.
    return const_cast<CJSONValue*>(static_cast<const CJSONObject*>(this)->Find(strName));
}

CJSONValue& CJSONObject::Set(std::string_view strName, CJSONValue value)
{
    // An existing member keeps its position. For example, Set("a", 3) on {"a":1,"b":2} gives
    // {"a":3,"b":2}, while Set("c", 3) appends at the end.
    if (CJSONValue* pExisting = Find(strName))
    {
        *pExisting = std::move(value);
        return *pExisting;
    }
    return Append(std::string(strName), std::move(value));
}

CJSONValue& CJSONObject::Append(std::string strName, CJSONValue value)
{
    // No duplicate check is made, so the caller must know that the name is new.
    return m_vecMembers.emplace_back(CJSONMember {std::move(strName), std::move(value)}).value;
}

std::vector<CJSONMember>::const_iterator CJSONObject::begin() const
{
    return m_vecMembers.begin();
}

std::vector<CJSONMember>::const_iterator CJSONObject::end() const
{
    return m_vecMembers.end();
}

bool CJSONObject::operator==(const CJSONObject& rOther) const
{
    // Comparison depends on order: {"a":1,"b":2} and {"b":2,"a":1} are unequal.
    return m_vecMembers == rOther.m_vecMembers;
}

bool CJSONValue::AsBool() const
{
    return Get<bool>(m_value);
}

double CJSONValue::AsNumber() const
{
    return Get<double>(m_value);
}

const std::string& CJSONValue::AsString() const
{
    return Get<std::string>(m_value);
}

const CJSONArray& CJSONValue::AsArray() const
{
    return Get<CJSONArray>(m_value);
}

CJSONArray& CJSONValue::AsArray()
{
    return Get<CJSONArray>(m_value);
}

const CJSONObject& CJSONValue::AsObject() const
{
    return Get<CJSONObject>(m_value);
}

CJSONObject& CJSONValue::AsObject()
{
    return Get<CJSONObject>(m_value);
}
