#pragma once
// Reads the saves kept in the user's saves folder, one "save_playable.xml" in each save's own
// folder, into a loaded product. A save names the playable it was saved from; the save
// playable takes over that playable's parameters and layers behind its own folder's layer.

#include "krcommon/CTobbleParser.h"

#include <memory>

class CProduct;

class CSavePlayableXMLParser : public CTobbleParser
{
public:
    // The description file in each save's folder.
    static const char* const SAVE_PLAYABLE_FILENAME;

    // A parser of one document for the product; the product must already hold the playables
    // the saves were saved from.
    explicit CSavePlayableXMLParser(const std::shared_ptr<CProduct>& spProduct);
    ~CSavePlayableXMLParser() override;

    // Reads every save below the folder; a save that fails is logged and passed over. A folder
    // that does not exist holds no saves.
    static bool ParseSavesDirectory(const CKRString& strSavesDirectory, const std::shared_ptr<CProduct>& spProduct);
};
