// The test extension's libraries export the entry points each variant stands for.
#include "TestExtensionControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

struct VariantCase
{
    const char* szLibrary;
    bool bInit2, bCleanup2, bInit, bCleanup;
};

TEST(TestExtensionVariants, EachExportsItsEntryPoints)
{
    const VariantCase aCases[] = {
        {"qm_test_ext_gen2", true, true, true, true},      {"qm_test_ext_gen1", false, false, true, true},
        {"qm_test_ext_gen1_v1", false, false, true, true}, {"qm_test_ext_gen1_v9", false, false, true, true},
        {"qm_test_ext_init_false", true, true, false, false}, {"qm_test_ext_no_cleanup2", true, false, true, true},
        {"qm_test_ext_no_init", false, false, false, false},
    };
    for (const VariantCase& c : aCases)
    {
        SCOPED_TRACE(c.szLibrary);
        const std::string strPath = std::string(QM_TEST_EXTENSION_DIR) + "/" + c.szLibrary + ".so";
        void* pvHandle = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(pvHandle, nullptr) << dlerror();
        EXPECT_EQ(dlsym(pvHandle, "QX2_Init") != nullptr, c.bInit2);
        EXPECT_EQ(dlsym(pvHandle, "QX2_Cleanup") != nullptr, c.bCleanup2);
        EXPECT_EQ(dlsym(pvHandle, "QX_Init") != nullptr, c.bInit);
        EXPECT_EQ(dlsym(pvHandle, "QX_Cleanup") != nullptr, c.bCleanup);
        auto pfControl = reinterpret_cast<PFN_QMTestExt_Control>(dlsym(pvHandle, "QMTestExt_Control"));
        ASSERT_NE(pfControl, nullptr);
        // A library stays loaded once an extension was made from it, so an earlier test in this
        // process may have steered it: its defaults are what a reset gives.
        auto pfReset = reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(pvHandle, "QMTestExt_Reset"));
        ASSERT_NE(pfReset, nullptr);
        pfReset();
        // By default a working game: its server runs after a few polls, operations finish.
        EXPECT_TRUE(pfControl()->bInitResult);
        EXPECT_EQ(pfControl()->nOperationStatus, 1);
        EXPECT_EQ(pfControl()->anServerStatus[pfControl()->nServerStatuses - 1], 1);
        dlclose(pvHandle);
    }
}

} // namespace
