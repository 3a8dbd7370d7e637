#pragma once
// Removes the extra files that one layer diff found, on the change plan's operation queue,
// counting each file's size as uninstalled whether it was removed, already gone or stayed.

#include "quillmoor/services/CQuillmoorOperation.h"

#include <memory>

class CChangeProgress;
class CLayerDiff;

class CLibrarianOperRemoveExtraLayerFiles : public CQuillmoorOperation
{
public:
    // The progress belongs to the owning plan's status and outlives the operation.
    CLibrarianOperRemoveExtraLayerFiles(CChangeProgress* pProgress, const std::shared_ptr<CLayerDiff>& spLayerDiff)
        : m_pProgress(pProgress), m_spLayerDiff(spLayerDiff)
    {
    }

    bool Perform() override;

protected:
    ~CLibrarianOperRemoveExtraLayerFiles() override = default;

private:
    CChangeProgress* m_pProgress;
    std::shared_ptr<CLayerDiff> m_spLayerDiff;
};
