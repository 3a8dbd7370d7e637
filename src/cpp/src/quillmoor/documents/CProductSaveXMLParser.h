#pragma once
// Reads the saves kept in a product's folder ("<product>/.savelayers/<save>/product_save.xml")
// into a product already loaded from its product.xml: each release element binds to one of
// the product's releases, which receives the save's layers and playables.

#include "krcommon/CKRString.h"

#include <memory>

class CProduct;

class CProductSaveXMLParser
{
public:
    static bool ParseSavesDirectory(const CKRString& rStrSavesDirectory, const std::shared_ptr<CProduct>& spProduct);
    static bool ParseSavePlayableDirectory(const CKRString& rStrSavesDirectory, const CKRString& rStrPlayableHash,
                                           const std::shared_ptr<CProduct>& spProduct);
};
