#pragma once
// The "InstallLocalArchives" request: a petition to install content from a local archives
// folder. The folder and the wipe flag travel as "archives_dir" and "force_wipe_content"
// when a folder is given; a request of "type" alone reads as no folder and no wipe.

#include "quillmoor/protocol/CLibrarianReq_Petition.h"

inline constexpr const char SZ_ARCHIVES_DIR[] = "archives_dir";
inline constexpr const char SZ_FORCE_WIPE_CONTENT[] = "force_wipe_content";

class CLibrarianReq_InstallLocalArchives
    : public CLibrarianRequestClass<CLibrarianReq_InstallLocalArchives, CLibrarianReq_Petition>
{
public:
    static CLibrarianRequestType ms_type;

    CLibrarianReq_InstallLocalArchives() = default;
    CLibrarianReq_InstallLocalArchives(const CKRString& rStrArchivesDir, bool bForceWipeContent)
        : m_strArchivesDir(rStrArchivesDir), m_bForceWipeContent(bForceWipeContent)
    {
    }

    static std::shared_ptr<CLibrarianReq_InstallLocalArchives> Create(const CKRString& rStrArchivesDir,
                                                                      bool bForceWipeContent);

    const CKRString& GetArchivesDir() const { return m_strArchivesDir; }
    bool GetForceWipeContent() const { return m_bForceWipeContent; }

    bool ToJSON(CJSONObject& rRequest) const override;
    bool FromJSON(const CJSONObject& rRequest, CKRString& rStrError) override;
    std::shared_ptr<CLibrarianResponse> Respond(CLibrarianBase* pLibrarian) override;
    // Local archives need no proxy: nothing changes.
    bool UpdateProxyCredentials(const CProxyCredentials& objCredentials) override;

private:
    CKRString m_strArchivesDir;
    bool m_bForceWipeContent = false;
};
