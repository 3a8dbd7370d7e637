#pragma once
// The operations a pocket descriptor records for the game's server and client, in document
// order. They are only kept here; whoever runs the pocket decides what they do. Server and
// client kinds are numbered separately.

#include "krcommon/CKRString.h"

#include <cstdint>
#include <memory>

enum : std::int32_t
{
    SERVER_OPER_USER_JOIN = 0,
    SERVER_OPER_SET_SERVER_ATTR = 1,
    SERVER_OPER_SET_USER_ATTR = 2,
};

enum : std::int32_t
{
    CLIENT_OPER_SET_CLIENT_ATTR = 0,
};

class CPD_ServerOper
{
public:
    std::int32_t GetType() const { return m_eType; }

protected:
    // Only the kinds below make one; the kind tells a reader which one it is.
    explicit CPD_ServerOper(std::int32_t eType) : m_eType(eType) {}
    std::int32_t m_eType;
};

class CPD_ClientOper
{
public:
    std::int32_t GetType() const { return m_eType; }

protected:
    // Only the kinds below make one; the kind tells a reader which one it is.
    explicit CPD_ClientOper(std::int32_t eType) : m_eType(eType) {}
    std::int32_t m_eType;
};

class CPD_ServerOperUserJoin : public CPD_ServerOper
{
public:
    static std::shared_ptr<CPD_ServerOperUserJoin> Create(const CKRString& strUserID, const CKRString& strName);
    const CKRString& GetUserID() const { return m_strUserID; }
    const CKRString& GetName() const { return m_strName; }

private:
    CPD_ServerOperUserJoin(const CKRString& strUserID, const CKRString& strName);
    CKRString m_strUserID;
    CKRString m_strName;
};

class CPD_ServerOperSetServerAttr : public CPD_ServerOper
{
public:
    static std::shared_ptr<CPD_ServerOperSetServerAttr> Create(const CKRString& strName, const CKRString& strValue);
    const CKRString& GetName() const { return m_strName; }
    const CKRString& GetValue() const { return m_strValue; }

private:
    CPD_ServerOperSetServerAttr(const CKRString& strName, const CKRString& strValue);
    CKRString m_strName;
    CKRString m_strValue;
};

class CPD_ServerOperSetUserAttr : public CPD_ServerOper
{
public:
    static std::shared_ptr<CPD_ServerOperSetUserAttr> Create(const CKRString& strUserID, const CKRString& strName,
                                                             const CKRString& strValue);
    const CKRString& GetUserID() const { return m_strUserID; }
    const CKRString& GetName() const { return m_strName; }
    const CKRString& GetValue() const { return m_strValue; }

private:
    CPD_ServerOperSetUserAttr(const CKRString& strUserID, const CKRString& strName, const CKRString& strValue);
    CKRString m_strUserID;
    CKRString m_strName;
    CKRString m_strValue;
};

class CPD_ClientOperSetClientAttr : public CPD_ClientOper
{
public:
    static std::shared_ptr<CPD_ClientOperSetClientAttr> Create(const CKRString& strName, const CKRString& strValue);
    const CKRString& GetName() const { return m_strName; }
    const CKRString& GetValue() const { return m_strValue; }

private:
    CPD_ClientOperSetClientAttr(const CKRString& strName, const CKRString& strValue);
    CKRString m_strName;
    CKRString m_strValue;
};
