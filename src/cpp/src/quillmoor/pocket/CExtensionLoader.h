#pragma once
// Turns an extension file into a live extension object and remembers which library each
// object came from.

#include "krcommon/CKRString.h"
#include "krcommon/CRefPtr.h"

class CExtension;

class CExtensionLoader
{
public:
    virtual ~CExtensionLoader() = default;
    // Empty on failure.
    virtual CRefPtr<CExtension> LoadExtension(const CKRString& strName) = 0;
    virtual bool UnloadExtension(CExtension* pExtension) = 0;
};
