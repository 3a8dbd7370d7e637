#pragma once
// Removes the extra files that one layer diff found, on the change plan's operation queue,
// counting each file's size as uninstalled whether it was removed, already gone or stayed.

#include "krcommon/CKRString.h"
#include "quillmoor/services/CQuillmoorOperation.h"

#include <memory>

class CChangeProgress;
class CLayerDiff;

class CLibrarianOperRemoveExtraLayerFiles : public CQuillmoorOperation
{
public:
    // The progress belongs to the owning plan's status and outlives the operation. The layer's
    // folder is read here, on the plan's thread: the plan may point the layer elsewhere while
    // the worker removes.
    CLibrarianOperRemoveExtraLayerFiles(CChangeProgress* pProgress, const std::shared_ptr<CLayerDiff>& spLayerDiff);

    bool Perform() override;

protected:
    ~CLibrarianOperRemoveExtraLayerFiles() override = default;

private:
    CChangeProgress* m_pProgress;
    std::shared_ptr<CLayerDiff> m_spLayerDiff;
    CKRString m_strLayerDir;
};
