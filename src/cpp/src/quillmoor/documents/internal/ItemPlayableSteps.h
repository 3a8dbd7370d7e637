#pragma once
// Steps the save and mod description readers share: each save or mod folder is the playable's
// own layer, and the playable joins its release only once its whole element was read.

#include "krcommon/CKRString.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/documents/internal/ItemDocuments.h"
#include "quillmoor/model/PlayableType.h"

#include <memory>

class CNamedLayer;
class CPlayable;
class CProduct;
class CRelease;
class CXMLElementParser;

// Reads each item document below the folder with a fresh TParser for the product; a document
// that fails is logged and the others are still read.
template <class TParser>
bool ParseItemDirectory(const CKRString& rStrDirectory, const char* szDocumentName,
                        const std::shared_ptr<CProduct>& spProduct)
{
    if (KR_HANDED_IN_NULL(spProduct))
        return false;
    ForEachItemDocument(rStrDirectory, szDocumentName, [&](const CKRString& rStrFilename) {
        TParser objParser(spProduct);
        static_cast<void>(KR_CALL_FAILED(objParser.ParseFile(rStrFilename)));
    });
    return true;
}

// The product attribute must be present and name the product being loaded. False after
// logging why.
bool IsItemProduct(const CKRString& strProduct, const CProduct& rProduct, const char* szElement);

// A type text that names a playable type; false after logging the invalid value.
bool ReadItemPlayableType(const CKRString& strType, const char* szElement, PlayableType& rEType);

// The named layer of the folder holding the document being read: a fixed-folder layer with
// no hash, named by the prefix ("SaveLayer-", "ModLayer-") and the folder's last component.
// Empty after logging when the element has no parser yet or a creation fails.
std::shared_ptr<CNamedLayer> CreateItemLayer(const CXMLElementParser& rElement, const char* szNamePrefix);

// The end of the item's element: the layer and then the playable join the release. Nothing
// changes, and true, when no playable was made.
bool AddItemToRelease(const std::shared_ptr<CNamedLayer>& spItemLayer, const std::shared_ptr<CRelease>& spRelease,
                      const std::shared_ptr<CPlayable>& spPlayable);
