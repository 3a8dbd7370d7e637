#pragma once
// The document level of a save or mod description: its root handler acts on the product.

#include "quillmoor/documents/internal/CXMLEltParse_Document.h"

#include <memory>

class CProduct;

template <class TRoot>
using CXMLEltParse_ItemDocument = CXMLEltParse_Document<TRoot, std::shared_ptr<CProduct>>;
