/*
 * Builds the operations a pocket descriptor records. Each constructor tags its base with the kind
 * constant that belongs to its own class, and each Create returns a new instance in a shared
 * pointer. The constructors are private, so Create is the only way to make one outside the
 * classes.
 */
#include "quillmoor/pocket/CPD_Operations.h"

#include <new>

// Each constructor must pass its own class's constant, because GetType reports that value and a
// wrong kind would make a reader treat the object as another class.
CPD_ServerOperUserJoin::CPD_ServerOperUserJoin(const CKRString& strUserID, const CKRString& strName)
    : CPD_ServerOper(SERVER_OPER_USER_JOIN), m_strUserID(strUserID), m_strName(strName)
{
}

std::shared_ptr<CPD_ServerOperUserJoin> CPD_ServerOperUserJoin::Create(const CKRString& strUserID,
                                                                       const CKRString& strName)
{
    // new (std::nothrow) gives null instead of throwing when allocation fails, so the returned
    // pointer then tests false and no exception leaves Create.
    return std::shared_ptr<CPD_ServerOperUserJoin>(new (std::nothrow) CPD_ServerOperUserJoin(strUserID, strName));
}

CPD_ServerOperSetServerAttr::CPD_ServerOperSetServerAttr(const CKRString& strName, const CKRString& strValue)
    : CPD_ServerOper(SERVER_OPER_SET_SERVER_ATTR), m_strName(strName), m_strValue(strValue)
{
}

std::shared_ptr<CPD_ServerOperSetServerAttr> CPD_ServerOperSetServerAttr::Create(const CKRString& strName,
                                                                                 const CKRString& strValue)
{
    return std::shared_ptr<CPD_ServerOperSetServerAttr>(new (std::nothrow) CPD_ServerOperSetServerAttr(strName, strValue));
}

// The user attribute kind carries the user id as well as the name and value, so it stores three
// strings where the server attribute kind stores two.
CPD_ServerOperSetUserAttr::CPD_ServerOperSetUserAttr(const CKRString& strUserID, const CKRString& strName,
                                                     const CKRString& strValue)
    : CPD_ServerOper(SERVER_OPER_SET_USER_ATTR), m_strUserID(strUserID), m_strName(strName), m_strValue(strValue)
{
}

std::shared_ptr<CPD_ServerOperSetUserAttr> CPD_ServerOperSetUserAttr::Create(const CKRString& strUserID,
                                                                             const CKRString& strName,
                                                                             const CKRString& strValue)
{
    return std::shared_ptr<CPD_ServerOperSetUserAttr>(
        new (std::nothrow) CPD_ServerOperSetUserAttr(strUserID, strName, strValue));
}

// CLIENT_OPER_SET_CLIENT_ATTR has the value 0, the same as SERVER_OPER_USER_JOIN, so the two are
// told apart only by the base class that holds them.
CPD_ClientOperSetClientAttr::CPD_ClientOperSetClientAttr(const CKRString& strName, const CKRString& strValue)
    : CPD_ClientOper(CLIENT_OPER_SET_CLIENT_ATTR), m_strName(strName), m_strValue(strValue)
{
}

std::shared_ptr<CPD_ClientOperSetClientAttr> CPD_ClientOperSetClientAttr::Create(const CKRString& strName,
                                                                                 const CKRString& strValue)
{
    return std::shared_ptr<CPD_ClientOperSetClientAttr>(new (std::nothrow) CPD_ClientOperSetClientAttr(strName, strValue));
}
