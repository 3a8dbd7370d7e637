#pragma once
// The "OK" response: nothing but its type.

#include "quillmoor/protocol/CLibrarianResponse.h"

class CLibrarianRes_OK : public CLibrarianResponseClass<CLibrarianRes_OK>
{
public:
    static CLibrarianResponseType ms_type;
};
