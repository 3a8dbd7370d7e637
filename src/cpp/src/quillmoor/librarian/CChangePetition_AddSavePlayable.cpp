#include "quillmoor/librarian/CChangePetitionKinds.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/plans/CLibrarianChangePlan_AddSavePlayable.h"

namespace
{
// The save's playable reference with the save folder after its playable version. A version
// text never holds a NUL byte, so two saves differing only in folder never share a key.
CCWProductRef MakeSaveKey(const CSavePlayableDesc& rSavePlayableDesc)
{
    const CPlayableDesc& rPlayableDesc = rSavePlayableDesc.GetPlayableDesc();
    const CCWProductRef objRef = CCWProductRef::CreatePlayableNameAndVersion(
        rPlayableDesc.GetProduct(), rPlayableDesc.GetRelease(), rPlayableDesc.GetName(), rPlayableDesc.GetVersion());
    CKRString strRefString = objRef.GetRefString();
    strRefString.push_back('\0');
    strRefString += rSavePlayableDesc.GetSaveLayerDir();
    return CCWProductRef(objRef.GetType(), strRefString, objRef.GetProductNameLength(), objRef.GetVersionLength(),
                         objRef.GetPlayableNameLength());
}
} // namespace

CChangePetition_AddSavePlayable::CChangePetition_AddSavePlayable(const CSavePlayableDesc& rSavePlayableDesc)
    : CChangePetition(MakeSaveKey(rSavePlayableDesc)), m_objSavePlayableDesc(rSavePlayableDesc)
{
}

std::shared_ptr<CLibrarianChangePlan> CChangePetition_AddSavePlayable::CreateChangePlan(CContentLibrarian* pLibrarian)
{
    if (KR_HANDED_IN_NULL(pLibrarian))
        return {};
    return Created(CLibrarianChangePlan_AddSavePlayable::Create(pLibrarian, m_objSavePlayableDesc));
}

bool CChangePetition_AddSavePlayable::UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan)
{
    return !KR_HANDED_IN_NULL(spChangePlan);
}
