#pragma once
// What an extension reports about its game server; filled only by the extension host.

#include "quillmoor/pocket/CPocketAttrDef.h"
#include "quillmoor/pocket/CPocketUser.h"

#include <cstdint>
#include <vector>

class CPocketServerData
{
public:
    void* m_qxServer = nullptr;
    CKRString m_strAddress;
    std::int32_t m_nServerValue = 0;
    std::vector<CPocketUser> m_vecUsers;
    std::vector<CPocketAttrDef> m_vecUserAttrDefs;
    std::vector<CPocketAttrDef> m_vecServerAttrDefs;
    PocketAttrValueMap m_mapServerAttrValues;
};
