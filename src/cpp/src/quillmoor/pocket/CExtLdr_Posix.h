#pragma once
// The loader on Linux: dlopen of the absolute path the pocket gives, dlsym of the entry points.
// A library is closed only when it is refused; once an extension was created from it, it stays
// in the process, so loading the same path again finds the same library.

#include "quillmoor/pocket/CExtensionLoader.h"

#include <mutex>
#include <unordered_map>

class CExtLdr_Posix : public CExtensionLoader
{
public:
    CRefPtr<CExtension> LoadExtension(const CKRString& strName) override;
    bool UnloadExtension(CExtension* pExtension) override;

private:
    std::mutex m_mutexMap;
    std::unordered_map<const CExtension*, void*> m_mapExtToLibHandle;
};
