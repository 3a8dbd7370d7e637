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

    // The playable of the product the reference names, or empty.
    virtual std::shared_ptr<CPlayable> Resolve(CProduct* pProduct) = 0;
    // The content-warehouse reference of the playable within the named product.
    virtual bool ToCWProductRef(const CKRString& strProductName, CCWProductRef& rRef) const = 0;
    virtual bool WriteXMLAttributes(CXMLAttributeList& rAttributes) const = 0;
    virtual void OutputDebugInfo(int nLevel) const = 0;
};
