/*
 * Lists the twelve request classes' type objects so the registry can map a received "type" name to
 * a factory. Only names listed here resolve to a class. Each class's static ms_type supplies its
 * name and its CreateDefault factory.
 */
#include "quillmoor/protocol/CLibrarianRequestType.h"

#include "quillmoor/protocol/CLibrarianReq_AddSavePlayable.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_InstallLocalArchives.h"
#include "quillmoor/protocol/CLibrarianReq_KeepAlive.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionForget.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"
#include "quillmoor/protocol/CLibrarianReq_PlayCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_Quit.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfRepairProduct.h"
#include "quillmoor/protocol/CLibrarianReq_Test.h"

bool CLibrarianRequestType::RegisterAllTypes()
{
    // A new request class needs its header included and its GetStaticType listed here; otherwise
    // CreateRequest by its name comes back empty. The list is kept in alphabetical order by class
    // name.
    return RegisterTypes({
        CLibrarianReq_AddSavePlayable::GetStaticType(),
        CLibrarianReq_AuthorizeInstallCWProductRef::GetStaticType(),
        CLibrarianReq_AuthorizeRepairProduct::GetStaticType(),
        CLibrarianReq_InstallLocalArchives::GetStaticType(),
        CLibrarianReq_KeepAlive::GetStaticType(),
        CLibrarianReq_PetitionForget::GetStaticType(),
        CLibrarianReq_PetitionStatus::GetStaticType(),
        CLibrarianReq_PlayCWProductRef::GetStaticType(),
        CLibrarianReq_Quit::GetStaticType(),
        CLibrarianReq_StatusOfInstallCWProductRef::GetStaticType(),
        CLibrarianReq_StatusOfRepairProduct::GetStaticType(),
        CLibrarianReq_Test::GetStaticType(),
    });
}
