#pragma once
// The "AuthorizeInstallCWProductRef" request: a petition that authorises installing the
// referenced content; "force_update" follows the reference and the connect data.

#include "quillmoor/protocol/CLibrarianReq_ProductRefPetition.h"

inline constexpr const char SZ_FORCE_UPDATE[] = "force_update";

class CLibrarianReq_AuthorizeInstallCWProductRef
    : public CLibrarianRequestClass<CLibrarianReq_AuthorizeInstallCWProductRef, CLibrarianReq_ProductRefPetition>
{
public:
    static CLibrarianRequestType ms_type;

    CLibrarianReq_AuthorizeInstallCWProductRef() = default;
    CLibrarianReq_AuthorizeInstallCWProductRef(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData,
                                               bool bForceUpdate);

    static std::shared_ptr<CLibrarianReq_AuthorizeInstallCWProductRef>
    Create(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData, bool bForceUpdate);

    bool GetForceUpdate() const { return m_bForceUpdate; }

    bool ToJSON(CJSONObject& rRequest) const override;
    // "force_update" must be a JSON boolean.
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;

private:
    bool m_bForceUpdate = false;
};
