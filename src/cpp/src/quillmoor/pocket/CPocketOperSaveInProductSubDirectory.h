#pragma once
// Saves beside the product: the extension writes into "<product>/.tempsavelayers/<random>",
// which gets its "product_save.xml" and is renamed to "<product>/.savelayers/<first 32
// characters of the new playable's hash>".

#include "quillmoor/pocket/CPocketOperSave.h"

class CPocketOperSaveInProductSubDirectory : public CPocketOperSave
{
public:
    using CPocketOperSave::CPocketOperSave;

protected:
    ~CPocketOperSaveInProductSubDirectory() override = default;

    bool GenerateSaveLayerDir(CKRString& rStrTempSaveLayer) override;
    bool WriteSavePlayable() override;
    // The final folder's path; ".savelayers" is made when missing, the final folder is not.
    virtual bool GetFinalSaveLayerDir(CKRString& rStrDestLayerDir);
};
