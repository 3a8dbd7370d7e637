#pragma once
// Saves through the librarian: the extension writes into "<content>/.TempSaveLayers/<random>",
// and an AddSavePlayable petition hands that folder to the librarian, whose status is followed
// until the new playable is added.

#include "quillmoor/model/CSavePlayableDesc.h"
#include "quillmoor/pocket/CPocketOperSave.h"
#include "krcommon/platform/Disk.h"

#include <chrono>
#include <memory>
#include <optional>

class CLibrarianBase;

class CPocketOperSaveInContentWarehouse : public CPocketOperSave
{
public:
    using CPocketOperSave::CPocketOperSave;

    // The petition's status is asked at most once per period, the first time at once.
    static constexpr std::chrono::milliseconds STATUS_PERIOD {1000};

protected:
    ~CPocketOperSaveInContentWarehouse() override;

    bool GenerateSaveLayerDir(CKRString& rStrTempSaveLayer) override;
    bool WriteSavePlayable() override;
    bool InitLibrarianAndDesc();

    CSavePlayableDesc m_objSavePlayableDesc;
    std::shared_ptr<CLibrarianBase> m_spLibrarian;
    std::int32_t m_nPetitionToken = -1;

private:
    std::optional<IDisk::Clock::time_point> m_optLastStatusRequest;
};
