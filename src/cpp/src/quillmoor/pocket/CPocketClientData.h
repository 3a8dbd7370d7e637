#pragma once
// What an extension reports about one of its game clients; filled only by the extension host.

#include "quillmoor/pocket/CPocketAttrDef.h"
#include "quillmoor/pocket/CPocketUser.h"
#include "quillmoor/pocket/QuillmoorExtension.h"

#include <vector>

class CPocketClientData
{
public:
    void* m_qxClient = nullptr;
    QXClientResolution m_objResolution{};
    std::vector<CPocketAttrDef> m_vecClientAttrDefs;
    PocketAttrValueMap m_mapClientAttrValues;
};
