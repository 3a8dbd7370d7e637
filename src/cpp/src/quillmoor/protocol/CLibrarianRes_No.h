#pragma once
// The "No" response: nothing but its type.

#include "quillmoor/protocol/CLibrarianResponse.h"

class CLibrarianRes_No : public CLibrarianResponseClass<CLibrarianRes_No>
{
public:
    static CLibrarianResponseType ms_type;
};
