#pragma once
// Saves into the user's saves folder: the extension writes into a folder named after the save,
// and the default write step adds the new playable to the product and writes its saves there.

#include "quillmoor/pocket/CPocketOperSave.h"

class CPocketOperSaveInUserDir : public CPocketOperSave
{
public:
    using CPocketOperSave::CPocketOperSave;

protected:
    ~CPocketOperSaveInUserDir() override = default;

    bool GenerateSaveLayerDir(CKRString& rStrTempSaveLayer) override;
    // Loaded with its mods and saves; never busy.
    LockAttemptResult LoadProductForWritingSave(const CKRString& strProductFile,
                                                std::shared_ptr<CProduct>& rspProduct) override;
    std::shared_ptr<CLayer> CreateLayer(const CKRString& strLayerDir) override;
    // A save of a save carries its name on; any other save gets a new GUID text.
    bool GeneratePlayableName(const std::shared_ptr<CPlayable>& spSavedFromPlayable, const CKRString& strSaveName,
                              CKRString& rStrName) override;
    bool WriteSavesToDisk(const std::shared_ptr<CProduct>& spProduct) override;
};
