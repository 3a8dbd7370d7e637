#pragma once
// Reads the saves kept in a product's folder ("<product>/.savelayers/<save>/product_save.xml")
// into a product already loaded from its product.xml: each release element binds to one of
// the product's releases, which receives the save's layers and playables. No release is ever
// created; the first refusal stops the file and what it added stays.

#include "krcommon/CKRString.h"
#include "krcommon/CTobbleParser.h"

#include <memory>

class CProduct;
class CRelease;

class CProductSaveXMLParser : public CTobbleParser
{
public:
    static const char* const SAVE_FILENAME;  // "product_save.xml", in each save's folder

    explicit CProductSaveXMLParser(const std::shared_ptr<CProduct>& spProduct);
    ~CProductSaveXMLParser() override;

    // Loads every save folder found one level below the saves folder. A file that fails is
    // logged and passed over; a missing saves folder holds nothing. True unless no product.
    static bool ParseSavesDirectory(const CKRString& rStrSavesDirectory, const std::shared_ptr<CProduct>& spProduct);
    // Loads the save of one playable hash (a folder named by the whole hash, else by its first
    // 32 characters), then folds every older release holding only saves into the newest one.
    static bool ParseSavePlayableDirectory(const CKRString& rStrSavesDirectory, const CKRString& rStrPlayableHash,
                                           const std::shared_ptr<CProduct>& spProduct);
    // Parses one save document into the product.
    static bool ParseProductFile(const CKRString& rStrFilename, const std::shared_ptr<CProduct>& spProduct);
};

// Moves the named layers and playables of every release other than the newest that holds
// nothing but saves into the newest release, and removes that release from the product.
bool MergeSavesIntoLatestRelease(const std::shared_ptr<CProduct>& spProduct);

// Adds the other release's named layers (a name the final release has is logged and passed
// over) and playables to the final release; each playable is re-linked to the final release.
// The other release keeps its own lists.
bool MergeReleases(const std::shared_ptr<CRelease>& spFinalRelease, const std::shared_ptr<CRelease>& spOtherRelease);
