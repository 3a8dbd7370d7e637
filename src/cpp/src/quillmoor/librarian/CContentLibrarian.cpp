// The librarian's life and its listen-thread side: the petition slots, status, forget and quit
// requests, and the deletion of petitions the main loop gave back.

#include "quillmoor/librarian/CContentLibrarian.h"
#include "krcommon/AddressForLog.h"

#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/CChangePetitionKinds.h"
#include "quillmoor/librarian/planbase/CLibrarianChangePlan.h"

#include <algorithm>
#include <new>
#include <thread>

std::shared_ptr<CContentLibrarian> CContentLibrarian::Create(const CContentLocator& rLocator,
                                                             const CLibrarianSettings& rSettings)
{
    std::shared_ptr<CContentLibrarian> spLibrarian(new (std::nothrow) CContentLibrarian(rLocator, rSettings));
    if (KR_CREATION_FAILED(spLibrarian))
        return {};
    return spLibrarian;
}

CContentLibrarian::CContentLibrarian(const CContentLocator& rLocator, const CLibrarianSettings& rSettings)
    : m_objContentLocator(rLocator), m_objSettings(rSettings)
{
}

CContentLibrarian::~CContentLibrarian()
{
    // The plans go first, so none of them outlives a petition it points at; the petitions go
    // after them with the map that owns them, wherever they were on their way.
    for (PlanMap& rMap : m_arrChangePlans)
        rMap.clear();
}

bool CContentLibrarian::MakeRequest(const std::shared_ptr<CLibrarianRequest>& spRequest, CKRString* pStrError)
{
    return CLibrarianBase::MakeRequest(spRequest, pStrError);
}

bool CContentLibrarian::PetitionStatusOfInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                            const CCWProductRef& rProductRef,
                                                            const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(
        AddPetition(pnPetitionToken, new CChangePetition_StatusOfInstallCWProductRef(rProductRef, rCWConnectData)));
}

bool CContentLibrarian::PetitionAuthorizeInstallCWProductRef(std::int32_t* pnPetitionToken,
                                                             const CCWProductRef& rProductRef,
                                                             const CCWConnectData& rCWConnectData, bool bForceUpdate)
{
    return !KR_CALL_FAILED(AddPetition(pnPetitionToken, new CChangePetition_AuthorizeInstallCWProductRef(rProductRef,
                                                            rCWConnectData, bForceUpdate)));
}

bool CContentLibrarian::PetitionStatusOfRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                      const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(
        AddPetition(pnPetitionToken, new CChangePetition_StatusOfRepairProduct(rStrProduct, rCWConnectData)));
}

bool CContentLibrarian::PetitionAuthorizeRepairProduct(std::int32_t* pnPetitionToken, const CKRString& rStrProduct,
                                                       const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(
        AddPetition(pnPetitionToken, new CChangePetition_AuthorizeRepairProduct(rStrProduct, rCWConnectData)));
}

bool CContentLibrarian::PetitionPlayCWProductRef(std::int32_t* pnPetitionToken, const CCWProductRef& rProductRef,
                                                 const CCWConnectData& rCWConnectData)
{
    return !KR_CALL_FAILED(
        AddPetition(pnPetitionToken, new CChangePetition_PlayCWProductRef(rProductRef, rCWConnectData)));
}

bool CContentLibrarian::PetitionAddSavePlayable(std::int32_t* pnPetitionToken,
                                                const CSavePlayableDesc& rSavePlayableDesc)
{
    return !KR_CALL_FAILED(AddPetition(pnPetitionToken, new CChangePetition_AddSavePlayable(rSavePlayableDesc)));
}

bool CContentLibrarian::PetitionAuthorizeInstallLocalArchives(std::int32_t* pnPetitionToken,
                                                              const CKRString& rStrArchivesDir,
                                                              bool bForceWipeContent)
{
    return !KR_CALL_FAILED(AddPetition(pnPetitionToken, new CChangePetition_InstallLocalArchives("", rStrArchivesDir,
                                                                                                  bForceWipeContent)));
}

bool CContentLibrarian::AddPetition(std::int32_t* pnPetitionToken, CChangePetition* pPetition)
{
    std::unique_ptr<CChangePetition> upPetition(pPetition);
    if (KR_HANDED_IN_NULL(pnPetitionToken) || KR_HANDED_IN_NULL(pPetition))
        return false;
    // Once the librarian agreed to quit, a new petition would be left without a main loop.
    if (m_bQuitting)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "The librarian is quitting: no new petitions.");
        return false;
    }
    std::int32_t nToken = -1;
    if (KR_CALL_FAILED(TakePetitionToken(&nToken)))
        return false;
    pPetition->SetToken(nToken);
    if (m_mapPetitions.count(nToken) != 0)
        KR_LOG(QUILLMOOR, LVL_INFO, "Replacing existing petition with token %d.", nToken);
    KR_LOG(QUILLMOOR, LVL_INFO, "Petition (%d) " KR_ADDRESS_FORMAT " added", nToken, AddressForLog(pPetition));
    m_mapOwnedPetitions.emplace(pPetition, std::move(upPetition));
    m_mapPetitions[nToken] = pPetition;
    m_queueNewPetitions.Push(pPetition);
    *pnPetitionToken = nToken;
    return true;
}

// Tokens follow the boot clock so that no later librarian process hands out a token this one
// gave: only one librarian runs at a time, a later one starts after this one ended, and no token
// is ever ahead of the clock when handed out. A client still polling a token of an ended librarian
// then gets an error instead of another client's petition.
bool CContentLibrarian::TakePetitionToken(std::int32_t* pnPetitionToken)
{
    std::int64_t nNow = 0;
    if (KR_CALL_FAILED(GetDisk().ReadBootClock(&nNow) == 0))
        return false;
    const std::int64_t nTokenTime = std::max(m_nNextPetitionToken, nNow);
    // More than one petition in a millisecond: wait for the clock to catch up with the token.
    while (nNow < nTokenTime)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(nTokenTime - nNow));
        if (KR_CALL_FAILED(GetDisk().ReadBootClock(&nNow) == 0))
            return false;
    }
    m_nNextPetitionToken = nTokenTime + 1;
    // After 2^31 - 1 the token wraps round to 0, as the wire carries a non-negative 32-bit value.
    *pnPetitionToken = static_cast<std::int32_t>(nTokenTime % PETITION_TOKEN_MODULUS);
    return true;
}

bool CContentLibrarian::RequestPetitionStatus(std::int32_t nPetitionToken, CChangePlanStatus* pStatus)
{
    if (KR_HANDED_IN_NULL(pStatus))
        return false;
    const auto itPetition = m_mapPetitions.find(nPetitionToken);
    if (itPetition == m_mapPetitions.end())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "No petition with token %d.  Must have timed out.  Returning error.", nPetitionToken);
        *pStatus = CChangePlanStatus(CHANGE_STATE_ERROR);
        return true;
    }
    CChangePetition* pPetition = itPetition->second;
    if (KR_CALL_FAILED(pPetition->GetStatus(*pStatus)))
        return false;
    return true;
}

bool CContentLibrarian::RequestPetitionForget(std::int32_t nPetitionToken)
{
    const auto itPetition = m_mapPetitions.find(nPetitionToken);
    if (itPetition == m_mapPetitions.end())
    {
        KR_LOG(QUILLMOOR, LVL_INFO, "No petition with token %d.  Must have timed out.  No need to do anything.",
               nPetitionToken);
        return true;
    }
    CChangePetition* pPetition = itPetition->second;
    m_mapPetitions.erase(itPetition);
    // A petition the main loop has already given back is on the timed-out queue already.
    if (pPetition->ClaimForForget())
        m_queueForgottenPetitions.Push(pPetition);
    return true;
}

bool CContentLibrarian::RequestQuit(bool* pbWillQuit)
{
    if (m_mapPetitions.empty())
        m_bQuitting = true;
    if (pbWillQuit != nullptr)
        *pbWillQuit = m_bQuitting;
    return true;
}

bool CContentLibrarian::GatewayThreadUpdate()
{
    return ProcessTimedOutPetitions();
}

bool CContentLibrarian::ProcessTimedOutPetitions()
{
    CChangePetition* pPetition = nullptr;
    while (m_queueTimedOutPetitions.TryPop(pPetition))
    {
        if (KR_IS_NULL(pPetition))
            continue;
        const std::int32_t nToken = pPetition->GetToken();
        KR_LOG(QUILLMOOR, LVL_INFO, "Petition (%d) " KR_ADDRESS_FORMAT " timed out", nToken, AddressForLog(pPetition));
        // A forgotten petition left the table already; a wrapped token may name a newer one.
        const auto itPetition = m_mapPetitions.find(nToken);
        if (itPetition != m_mapPetitions.end() && itPetition->second == pPetition)
            m_mapPetitions.erase(itPetition);
        // Each petition comes back once, by one road or the other.
        (void)KR_IS_FALSE(m_mapOwnedPetitions.erase(pPetition) == 1);
    }
    return true;
}

bool CContentLibrarian::ReportFatalError(const CKRString& rStrError)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Fatal librarian error reported: %s", rStrError.c_str());
    m_bFatalError = true;
    return true;
}
