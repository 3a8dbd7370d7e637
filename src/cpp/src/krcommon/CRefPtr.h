#pragma once
// The holder of a CRefObject: a copy adds a reference, dropping or replacing the holder gives
// its reference back. A holder made from a plain pointer takes a reference of its own; a new
// object (count 0) is therefore owned by the first holder it is put in.

#include "krcommon/CRefObject.h"

#include <utility>

template <class T>
class CRefPtr
{
public:
    CRefPtr() = default;
    CRefPtr(T* pObject) : m_pObject(pObject)
    {
        if (m_pObject)
            m_pObject->AddRef();
    }
    CRefPtr(const CRefPtr& other) : CRefPtr(other.m_pObject) {}
    CRefPtr(CRefPtr&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr)) {}
    ~CRefPtr() { Reset(); }

    CRefPtr& operator=(CRefPtr other) noexcept
    {
        std::swap(m_pObject, other.m_pObject);
        return *this;
    }

    void Reset()
    {
        if (T* pObject = std::exchange(m_pObject, nullptr))
            pObject->Release();
    }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

private:
    T* m_pObject = nullptr;
};
