#pragma once
// The seven kinds of petition, one per petition request. Each is defined in a source file
// CChangePetition_<Kind>.cpp; they share this header because each is a few lines.

#include "quillmoor/librarian/CChangePetition.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/protocol/CCWConnectData.h"

enum ChangePlanType : int
{
    CHANGE_PLAN_TYPE_INSTALL = 0,
    CHANGE_PLAN_TYPE_REPAIR = 1,
    CHANGE_PLAN_TYPE_PLAY = 2,
    CHANGE_PLAN_TYPE_ADD_SAVE = 3,
    CHANGE_PLAN_TYPE_INSTALL_LOCAL_ARCHIVES = 4,
};

// An authorize petition is the status petition of the same content that also authorizes the
// plan when it joins; so each pair shares its key, its plan map and the making of its plan.
class CChangePetition_StatusOfInstallCWProductRef : public CChangePetition
{
public:
    CChangePetition_StatusOfInstallCWProductRef(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData);
    int GetChangePlanType() const override { return CHANGE_PLAN_TYPE_INSTALL; }
    std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) override;
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    CCWConnectData m_objConnectData;
};

class CChangePetition_AuthorizeInstallCWProductRef : public CChangePetition_StatusOfInstallCWProductRef
{
public:
    CChangePetition_AuthorizeInstallCWProductRef(const CCWProductRef& rProductRef,
                                                 const CCWConnectData& rCWConnectData, bool bForceUpdate);
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    bool m_bForceUpdate;
};

class CChangePetition_StatusOfRepairProduct : public CChangePetition
{
public:
    CChangePetition_StatusOfRepairProduct(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData);
    int GetChangePlanType() const override { return CHANGE_PLAN_TYPE_REPAIR; }
    std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) override;
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    CKRString m_strProduct;
    CCWConnectData m_objConnectData;
};

class CChangePetition_AuthorizeRepairProduct : public CChangePetition_StatusOfRepairProduct
{
public:
    CChangePetition_AuthorizeRepairProduct(const CKRString& rStrProduct, const CCWConnectData& rCWConnectData);
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;
};

class CChangePetition_PlayCWProductRef : public CChangePetition
{
public:
    CChangePetition_PlayCWProductRef(const CCWProductRef& rProductRef, const CCWConnectData& rCWConnectData);
    int GetChangePlanType() const override { return CHANGE_PLAN_TYPE_PLAY; }
    std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) override;
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    CCWConnectData m_objConnectData;
};

class CChangePetition_AddSavePlayable : public CChangePetition
{
public:
    // Keyed by the save's product, release, playable name and version and by the folder the
    // save was written to: every save gets a plan of its own.
    explicit CChangePetition_AddSavePlayable(const CSavePlayableDesc& rSavePlayableDesc);
    int GetChangePlanType() const override { return CHANGE_PLAN_TYPE_ADD_SAVE; }
    std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) override;
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    CSavePlayableDesc m_objSavePlayableDesc;
};

class CChangePetition_InstallLocalArchives : public CChangePetition
{
public:
    // Keyed by the product name and the archives folder with its links resolved: every folder
    // gets a plan of its own, whichever way it is named.
    CChangePetition_InstallLocalArchives(const CKRString& rStrProduct, const CKRString& rStrArchivesDir,
                                         bool bForceWipeContent);
    int GetChangePlanType() const override { return CHANGE_PLAN_TYPE_INSTALL_LOCAL_ARCHIVES; }
    std::shared_ptr<CLibrarianChangePlan> CreateChangePlan(CContentLibrarian* pLibrarian) override;
    bool UpdateChangePlan(const std::shared_ptr<CLibrarianChangePlan>& spChangePlan) override;

private:
    CKRString m_strArchivesDir;
    bool m_bForceWipeContent;
};
