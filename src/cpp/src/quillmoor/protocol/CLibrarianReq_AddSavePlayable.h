#pragma once
// The "AddSavePlayable" request: a petition to add the described save; the description's
// members follow "type".

#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/protocol/CLibrarianReq_Petition.h"

class CLibrarianReq_AddSavePlayable : public CLibrarianRequestClass<CLibrarianReq_AddSavePlayable, CLibrarianReq_Petition>
{
public:
    static CLibrarianRequestType ms_type;

    CLibrarianReq_AddSavePlayable() = default;
    explicit CLibrarianReq_AddSavePlayable(const CSavePlayableDesc& rSavePlayableDesc) : m_objDesc(rSavePlayableDesc) {}

    static std::shared_ptr<CLibrarianReq_AddSavePlayable> Create(const CSavePlayableDesc& rSavePlayableDesc);


    bool ToJSON(CJSONObject& rRequest) const override;
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // A save travels without proxy credentials: nothing changes.
    bool UpdateProxyCredentials(const CProxyCredentials& objCredentials) override;

private:
    CSavePlayableDesc m_objDesc;
};
