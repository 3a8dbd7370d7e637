// The real module, loaded as a host loads it: its own copies of the libraries inside, only the
// entry point visible.

#include "krsrc/pluginkit/CModuleInterface.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The module is opened on the first call only and kept; RTLD_LOCAL keeps its symbols from being
// used to resolve later loads. Each call looks up the entry point again and returns the interface
// it hands back, or reports a failure and returns null.
const qpk::CModuleInterface* LoadModule()
{
    // Kept mapped until the process ends, as the host does.
    static void* s_pModule = ::dlopen(QM_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (s_pModule == nullptr)
    {
        ADD_FAILURE() << "dlopen: " << ::dlerror();
        return nullptr;
    }
    auto pfEntry = reinterpret_cast<qpk::PFN_MODULE_ENTRY_POINT>(::dlsym(s_pModule, qpk::SZ_MODULE_ENTRY_POINT));
    if (pfEntry == nullptr)
    {
        ADD_FAILURE() << "no entry point";
        return nullptr;
    }
    return pfEntry();
}

TEST(npQuillmoorPlayerTest, TheModuleExportsOnlyItsEntryPointWithThisInterfaceVersion)
{
    const qpk::CModuleInterface* pInterface = LoadModule();
    ASSERT_NE(pInterface, nullptr);
    EXPECT_EQ(pInterface->m_nInterfaceVersion, qpk::MODULE_INTERFACE_VERSION);
    ASSERT_NE(pInterface->m_pRegistration, nullptr);
    EXPECT_EQ(pInterface->m_pRegistration->m_strInternalName, "npQuillmoorPlayer");
    EXPECT_EQ(pInterface->m_pRegistration->m_vecMimeRows.size(), 3u);

    // RTLD_NOLOAD loads nothing; it only returns another reference to the module already mapped,
    // or null if the module is not mapped.
    void* pModule = ::dlopen(QM_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(pModule, nullptr);
    // Three symbols from inside the module; dlsym finding none of them shows that they are not
    // exported.
    for (const char* szHidden : {"_ZN7CLogger12ms_pSingletonE", "_ZN13PluginFactory11GetInstanceEv",
                                 "_ZN3qpk7CKitLog10setBackEndEPNS_11CLogBackEndE"})
        EXPECT_EQ(::dlsym(pModule, szHidden), nullptr) << szHidden;
    ::dlclose(pModule); // only the extra reference
}

TEST(npQuillmoorPlayerTest, LoadUnloadAndLoadAgainMakeTheModulesLoggerOutputAndRegistriesAnew)
{
    const qpk::CModuleInterface* pInterface = LoadModule();
    ASSERT_NE(pInterface, nullptr);
    StreamCapture out(STDOUT_FILENO);
    StreamCapture err(STDERR_FILENO);
    // Two start-up and clean-up cycles in a row, as when a host loads the module again.
    for (int nLoad = 0; nLoad < 2; ++nLoad)
    {
        pInterface->m_pfStartUp();
        // An unknown MIME type still yields an object, one that is not windowless, and it logs a
        // line.
        std::shared_ptr<qpk::CPluginObject> spObject = pInterface->m_pfCreatePlugin("application/x-other");
        EXPECT_TRUE(spObject);
        EXPECT_FALSE(spObject->isWindowless());
        spObject.reset();
        pInterface->m_pfCleanUp();
    }
    // Logged after clean-up: no logger, so nowhere.
    pInterface->m_pfCreatePlugin("application/x-after");
    const std::string strOut = out.Finish();
    const std::string strErr = err.Finish();

    // The module's own logger wrote to standard output, once per load.
    const std::string strLine = "Unexpected mimetype: 'application/x-other'\n";
    const std::size_t nFirst = strOut.find(strLine);
    ASSERT_NE(nFirst, std::string::npos) << strOut;
    // A second copy of the line shows that the logger was made anew by the second start-up.
    EXPECT_NE(strOut.find(strLine, nFirst + 1), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("application/x-after"), std::string::npos) << strOut;
    // The registries were emptied at clean-up, so the second start-up registered nothing twice.
    EXPECT_EQ(strOut.find("Type was already registered"), std::string::npos) << strOut;
    EXPECT_EQ(strErr.find("Type was already registered"), std::string::npos) << strErr;
    EXPECT_NE(strErr.find(strLine), std::string::npos) << strErr;
}

} // namespace
