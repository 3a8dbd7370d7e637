#pragma once
// The shape the three message-type registries share: every message class owns one static type
// object (its wire name, a factory and a registered flag), and each family keeps a map from
// name to type object, filled at library start-up and emptied at clean-up. TDerived is the
// family's type class and gives the family's texts; TMessage is the family's message base.
//
// No lock guards the maps or the flags: they are written on the start-up thread before any
// other thread exists and after every such thread has stopped, and only read in between.

#include "krcommon/CKRString.h"
#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <unordered_map>

template <class TDerived, class TMessage>
class CMessageType
{
public:
    using Message = TMessage;
    using MessagePtr = std::shared_ptr<TMessage>;
    using Factory = MessagePtr (*)();

    // Name to type object; never owns the type objects.
    class CTypeMap
    {
    public:
        bool Register(TDerived* pType);
        bool Clear();
        // The type object registered under exactly this name, or null.
        TDerived* Find(const CKRString& strTypeName) const;
        std::size_t Size() const { return m_mapTypes.size(); }

    private:
        std::unordered_map<CKRString, TDerived*> m_mapTypes;
    };

    CMessageType(const char* szTypeName, Factory pfCreate) : m_strTypeName(szTypeName), m_pfCreate(pfCreate) {}
    CMessageType(const CMessageType&) = delete;
    CMessageType& operator=(const CMessageType&) = delete;

    const CKRString& GetTypeName() const { return m_strTypeName; }
    bool IsRegistered() const { return m_bRegistered; }

    // Created on the first call, which library start-up makes before any other thread runs.
    static CTypeMap& GetTypeMap()
    {
        static CTypeMap s_typeMap;
        return s_typeMap;
    }

    static bool UnregisterAllTypes()
    {
        if (KR_CALL_FAILED(GetTypeMap().Clear()))
            return false;
        return true;
    }

protected:
    ~CMessageType() = default;

    // The results of the single registrations are not looked at: a refused type has been
    // logged and is simply absent.
    static bool RegisterTypes(std::initializer_list<TDerived*> listTypes)
    {
        CTypeMap& rTypeMap = GetTypeMap();
        for (TDerived* pType : listTypes)
            rTypeMap.Register(pType);
        return true;
    }

    // A new message of the class in its default state, or empty.
    MessagePtr CallFactory() const
    {
        if (KR_IS_NULL_NAMED(m_pfCreate, TDerived::SZ_FACTORY_NAME))
            return MessagePtr();
        return m_pfCreate();
    }

    // A new message of the registered class of that exact name, or empty.
    static MessagePtr CreateByName(const CKRString& strTypeName)
    {
        const TDerived* pType = GetTypeMap().Find(strTypeName);
        if (KR_IS_NULL(pType))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, TDerived::SZ_UNKNOWN_TYPE_FORMAT, PeerTextForLog(strTypeName.View()).c_str());
            return MessagePtr();
        }
        MessagePtr spMessage = pType->CallFactory();
        if (KR_IS_NULL_NAMED(spMessage, TDerived::SZ_RESULT_NAME))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, TDerived::SZ_CREATE_FAILED_FORMAT, PeerTextForLog(strTypeName.View()).c_str());
            return MessagePtr();
        }
        return spMessage;
    }

private:
    CKRString m_strTypeName;
    Factory m_pfCreate;
    bool m_bRegistered = false;
};

template <class TDerived, class TMessage>
bool CMessageType<TDerived, TMessage>::CTypeMap::Register(TDerived* pType)
{
    if (KR_HANDED_IN_NULL(pType))
        return false;
    if constexpr (TDerived::LOG_REGISTERING)
        KR_LOG(QUILLMOOR, LVL_DEBUG, "Registering type '%s'", pType->GetTypeName().c_str());
    if (pType->m_bRegistered)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Type was already registered: '%s'", pType->GetTypeName().c_str());
        return false;
    }
    if (m_mapTypes.find(pType->GetTypeName()) != m_mapTypes.end())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Another type was registered with same name: '%s'",
               pType->GetTypeName().c_str());
        return false;
    }
    m_mapTypes.emplace(pType->GetTypeName(), pType);
    pType->m_bRegistered = true;
    return true;
}

template <class TDerived, class TMessage>
bool CMessageType<TDerived, TMessage>::CTypeMap::Clear()
{
    for (auto& rEntry : m_mapTypes)
    {
        TDerived* pType = rEntry.second;
        if (KR_HANDED_IN_NULL(pType))
            continue;
        pType->m_bRegistered = false;
    }
    m_mapTypes.clear();
    return true;
}

template <class TDerived, class TMessage>
TDerived* CMessageType<TDerived, TMessage>::CTypeMap::Find(const CKRString& strTypeName) const
{
    const auto it = m_mapTypes.find(strTypeName);
    return it == m_mapTypes.end() ? nullptr : it->second;
}
