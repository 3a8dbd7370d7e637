/*
 * Registers the OK response, which carries only its type, as "OK".
 */
#include "quillmoor/protocol/CLibrarianRes_OK.h"

CLibrarianResponseType CLibrarianRes_OK::ms_type("OK", &CLibrarianRes_OK::CreateDefault);
