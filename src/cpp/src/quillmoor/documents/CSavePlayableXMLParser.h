#pragma once
// Reads the saves kept in the user's saves folder, one "save_playable.xml" in each save's own
// folder, into a loaded product.

#include "krcommon/CKRString.h"

#include <memory>

class CProduct;

class CSavePlayableXMLParser
{
public:
    static bool ParseSavesDirectory(const CKRString& strSavesDirectory, const std::shared_ptr<CProduct>& spProduct);
};
