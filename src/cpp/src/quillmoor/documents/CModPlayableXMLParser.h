#pragma once
// Reads the mods of the user's mods folder, one "mod_playable.xml" in each mod's own folder,
// into a loaded product. Each mod becomes a playable of the release it names (else the newest
// one) whose first layer is the mod's folder, followed by release layers it names.

#include "krcommon/CTobbleParser.h"

#include <memory>

class CProduct;

class CModPlayableXMLParser : public CTobbleParser
{
public:
    // The description file in each mod's folder.
    static const char* const MOD_PLAYABLE_FILENAME;

    // A parser of one document for the product; the product must already hold its releases
    // and their named layers.
    explicit CModPlayableXMLParser(const std::shared_ptr<CProduct>& spProduct);
    ~CModPlayableXMLParser() override;

    // Reads every mod below the folder; a mod that fails is logged and passed over. A folder
    // that does not exist holds no mods.
    static bool ParseModsDirectory(const CKRString& strModsDirectory, const std::shared_ptr<CProduct>& spProduct);
};
