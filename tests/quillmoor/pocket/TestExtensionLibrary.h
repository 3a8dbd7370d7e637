#pragma once
// The test extension's libraries as tests reach them: the path of a variant and its control
// record, reset to a working game's defaults.

#include "TestExtensionControl.h"

#include <dlfcn.h>

#include <string>

inline std::string TestExtensionPath(const std::string& strVariant)
{
    return std::string(QM_TEST_EXTENSION_DIR) + "/qm_test_ext_" + strVariant + ".so";
}

// Holds the library open while the test steers it; the same library the loader opens.
class TestExtensionLibrary
{
public:
    explicit TestExtensionLibrary(const std::string& strVariant)
        : m_pvHandle(dlopen(TestExtensionPath(strVariant).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (m_pvHandle)
            reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(m_pvHandle, "QMTestExt_Reset"))();
    }
    ~TestExtensionLibrary()
    {
        if (m_pvHandle)
            dlclose(m_pvHandle);
    }
    TestExtensionLibrary(const TestExtensionLibrary&) = delete;
    TestExtensionLibrary& operator=(const TestExtensionLibrary&) = delete;

    QMTestExtControl* operator->() const { return Control(); }
    QMTestExtControl* Control() const
    {
        return reinterpret_cast<PFN_QMTestExt_Control>(dlsym(m_pvHandle, "QMTestExt_Control"))();
    }

private:
    void* m_pvHandle;
};
