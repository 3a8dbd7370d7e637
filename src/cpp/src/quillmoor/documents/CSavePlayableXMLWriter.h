#pragma once
// Writes the save playables of a product into the user's saves folder: one
// "save_playable.xml" in each save's own folder, naming the playable it was saved from.

#include "krcommon/CKRString.h"

class CProduct;

class CSavePlayableXMLWriter
{
public:
    static bool WriteSavesDirectory(const CProduct* pProduct, const CKRString& rStrDirectory);
};
