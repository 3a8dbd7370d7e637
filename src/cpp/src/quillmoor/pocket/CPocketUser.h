#pragma once
// One user of a game server as its extension reports it.

#include "quillmoor/pocket/CPocketAttrValue.h"

#include <boost/unordered_map.hpp>

using PocketAttrValueMap = boost::unordered_map<CKRString, CPocketAttrValue, std::hash<CKRString>>;

class CPocketUser
{
public:
    CKRString m_strName;
    CKRString m_strID;
    bool m_bIsConnected = false;
    PocketAttrValueMap m_mapValues;
};
