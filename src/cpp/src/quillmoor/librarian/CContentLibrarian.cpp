#include "quillmoor/librarian/CContentLibrarian.h"

#include "quillmoor/QuillmoorLog.h"

// Not yet built: every slot refuses.

std::shared_ptr<CContentLibrarian> CContentLibrarian::Create(const CContentLocator& rLocator)
{
    return std::make_shared<CContentLibrarian>(rLocator);
}

CContentLibrarian::CContentLibrarian(const CContentLocator& rLocator) : m_objContentLocator(rLocator) {}
CContentLibrarian::~CContentLibrarian() = default;

bool CContentLibrarian::MakeRequest(const std::shared_ptr<CLibrarianRequest>&, CKRString*) { return false; }
bool CContentLibrarian::PetitionStatusOfInstallCWProductRef(std::int32_t*, const CCWProductRef&, const CCWConnectData&)
{
    return false;
}
bool CContentLibrarian::PetitionAuthorizeInstallCWProductRef(std::int32_t*, const CCWProductRef&,
                                                             const CCWConnectData&, bool)
{
    return false;
}
bool CContentLibrarian::PetitionStatusOfRepairProduct(std::int32_t*, const CKRString&, const CCWConnectData&)
{
    return false;
}
bool CContentLibrarian::PetitionAuthorizeRepairProduct(std::int32_t*, const CKRString&, const CCWConnectData&)
{
    return false;
}
bool CContentLibrarian::PetitionPlayCWProductRef(std::int32_t*, const CCWProductRef&, const CCWConnectData&)
{
    return false;
}
bool CContentLibrarian::PetitionAddSavePlayable(std::int32_t*, const CSavePlayableDesc&) { return false; }
bool CContentLibrarian::PetitionAuthorizeInstallLocalArchives(std::int32_t*, const CKRString&, bool) { return false; }
bool CContentLibrarian::RequestPetitionStatus(std::int32_t, CChangePlanStatus*) { return false; }
bool CContentLibrarian::RequestPetitionForget(std::int32_t) { return false; }
bool CContentLibrarian::RequestQuit(bool*) { return false; }
bool CContentLibrarian::GatewayThreadUpdate() { return true; }
bool CContentLibrarian::MainThreadUpdate() { return true; }
bool CContentLibrarian::AddPetition(std::int32_t*, CChangePetition*) { return false; }
bool CContentLibrarian::LoadProduct(std::shared_ptr<CLibrarianProduct>&, const CKRString&, unsigned) { return false; }

bool CContentLibrarian::ReportFatalError(const CKRString& rStrError)
{
    KR_LOG(QUILLMOOR, 1, "Fatal librarian error reported: %s", rStrError.c_str());
    m_bFatalError = true;
    return true;
}

bool CContentLibrarian::OnPetitionTimedOut(CChangePetition*) { return false; }
