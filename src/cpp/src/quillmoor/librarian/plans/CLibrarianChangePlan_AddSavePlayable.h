#pragma once
// The plan that adds a save to a product as a new playable with its own layer.

#include "quillmoor/librarian/plans/CLibrarianChangePlan.h"
#include "quillmoor/model/CSavePlayableDesc.h"

class CLibrarianChangePlan_AddSavePlayable : public CLibrarianChangePlan
{
public:
    static std::shared_ptr<CLibrarianChangePlan_AddSavePlayable> Create(CContentLibrarian* pLibrarian,
                                                                        const CSavePlayableDesc& rSavePlayableDesc);

    void Reset() override;

private:
    using CLibrarianChangePlan::CLibrarianChangePlan;
};
