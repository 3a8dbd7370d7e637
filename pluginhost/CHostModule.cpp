/*
 * Loads a plug-in module library and accepts it only when it exports the entry point, returns an
 * interface of this host's version and fills the three required functions. Each refusal after
 * dlopen closes the library again and sets rStrError.
 */
#include "pluginhost/internal/CHostModule.h"

#include <dlfcn.h>

namespace qph {

const qpk::CModuleInterface* CHostModule::Open(const std::string& strPath, std::string& rStrError)
{
    // A bare name is a file in the current folder, never a library found along the search path.
    const std::string strFile = strPath.find('/') == std::string::npos ? "./" + strPath : strPath;
    // RTLD_NOW resolves every symbol now, so a missing one fails here rather than at a later call;
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* pLibrary = ::dlopen(strFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr)
    {
        const char* szReason = ::dlerror();
        rStrError = "Cannot load the module '" + strPath + "': " + (szReason != nullptr ? szReason : "unknown error");
        return nullptr;
    }
    auto pfEntryPoint = reinterpret_cast<qpk::PFN_MODULE_ENTRY_POINT>(::dlsym(pLibrary, qpk::SZ_MODULE_ENTRY_POINT));
    if (pfEntryPoint == nullptr)
    {
        rStrError = "Refused the module '" + strPath + "': it has no entry point " + qpk::SZ_MODULE_ENTRY_POINT;
        ::dlclose(pLibrary);
        return nullptr;
    }
    const qpk::CModuleInterface* pInterface = pfEntryPoint();
    if (pInterface == nullptr)
    {
        rStrError = "Refused the module '" + strPath + "': its entry point gave no module interface";
        ::dlclose(pLibrary);
        return nullptr;
    }
    // Checked before any function pointer is read, since an interface of another version may be
    // laid out differently.
    if (pInterface->m_nInterfaceVersion != qpk::MODULE_INTERFACE_VERSION)
    {
        rStrError = "Refused the module '" + strPath + "': its interface version is " +
                    std::to_string(pInterface->m_nInterfaceVersion) + ", this host needs " +
                    std::to_string(qpk::MODULE_INTERFACE_VERSION);
        ::dlclose(pLibrary);
        return nullptr;
    }
    if (pInterface->m_pfStartUp == nullptr || pInterface->m_pfCleanUp == nullptr ||
        pInterface->m_pfCreatePlugin == nullptr)
    {
        rStrError = "Refused the module '" + strPath + "': its module interface is incomplete";
        ::dlclose(pLibrary);
        return nullptr;
    }
    // Never closed: the module's objects and threads may outlive any unload.
    return pInterface;
}

} // namespace qph
