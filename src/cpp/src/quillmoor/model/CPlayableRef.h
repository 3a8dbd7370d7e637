#pragma once
// A reference to a playable of a product that can be kept before the product is loaded:
// by playable hash, or by release version, owner, type, name and version.

#include "krcommon/CKRString.h"

#include <memory>

class CCWProductRef;
class CPlayable;
class CProduct;
class CXMLAttributeList;

class CPlayableRef
{
public:
    virtual ~CPlayableRef() = default;

    // The reference into a loaded product that a warehouse reference names; empty when it
    // cannot name one playable.
    static std::shared_ptr<CPlayableRef> CreateFromCWProductRef(const CCWProductRef& rProductRef);

    // The playable of the product the reference names, or empty.
    virtual std::shared_ptr<CPlayable> Resolve(CProduct* pProduct) = 0;
    // The content-warehouse reference of the playable within the named product.
    virtual bool ToCWProductRef(const CKRString& strProductName, CCWProductRef& rRef) const = 0;
    virtual bool WriteXMLAttributes(CXMLAttributeList& rAttributes) const = 0;
    virtual void OutputDebugInfo(int nLevel) const = 0;
};
