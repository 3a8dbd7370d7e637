#pragma once
// Saves into a folder of its own below the content folder's ".TempSaveLayers": the written
// folder moves into a second new folder under its layer's folder name, with a "product.xml"
// describing the save beside it.

#include "quillmoor/pocket/CPocketOperSave.h"

class CPocketOperSaveInOwnDir : public CPocketOperSave
{
public:
    using CPocketOperSave::CPocketOperSave;

protected:
    ~CPocketOperSaveInOwnDir() override = default;

    bool GenerateSaveLayerDir(CKRString& rStrTempSaveLayer) override;
    bool WriteSavePlayable() override;
};
