/*
 * Registers the No response, which has no fields, under the name "No".
 */
#include "quillmoor/protocol/CLibrarianRes_No.h"

CLibrarianResponseType CLibrarianRes_No::ms_type("No", &CLibrarianRes_No::CreateDefault);
