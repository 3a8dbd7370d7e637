/*
 * Registers the six response classes' type objects so that CLibrarianResponse::Create can turn a
 * received "type" name into a response. A class left out of this list cannot be received.
 */
#include "quillmoor/protocol/CLibrarianResponseType.h"

#include "quillmoor/protocol/CLibrarianRes_ChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/CLibrarianRes_No.h"
#include "quillmoor/protocol/CLibrarianRes_OK.h"
#include "quillmoor/protocol/CLibrarianRes_Petition.h"
#include "quillmoor/protocol/CLibrarianRes_Test.h"

bool CLibrarianResponseType::RegisterAllTypes()
{
    // Listed alphabetically, like the request list.
    return RegisterTypes({
        CLibrarianRes_ChangePlanStatus::GetStaticType(),
        CLibrarianRes_Error::GetStaticType(),
        CLibrarianRes_No::GetStaticType(),
        CLibrarianRes_OK::GetStaticType(),
        CLibrarianRes_Petition::GetStaticType(),
        CLibrarianRes_Test::GetStaticType(),
    });
}
