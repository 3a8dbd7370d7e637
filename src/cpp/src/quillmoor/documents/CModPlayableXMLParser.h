#pragma once
// Reads the mods of the user's mods folder, one "mod_playable.xml" in each mod's own folder,
// into a loaded product.

#include "krcommon/CKRString.h"

#include <memory>

class CProduct;

class CModPlayableXMLParser
{
public:
    static bool ParseModsDirectory(const CKRString& strModsDirectory, const std::shared_ptr<CProduct>& spProduct);
};
