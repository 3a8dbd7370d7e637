// Loads and releases of one extension name from several threads: each load gets a live object
// with its tables, never one being destroyed, and every init is matched by one cleanup.
#include "quillmoor/pocket/CExtension.h"

#include "TestExtensionLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(CExtensionThreads, LoadsAndReleasesOfOneNameRaceSafely)
{
    TestExtensionLibrary library("gen2");
    const CKRString strPath(TestExtensionPath("gen2"));
    std::atomic<int> nBad{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 4; ++t)
        vecThreads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
            {
                CRefPtr<CExtension> spExtension = CExtension::LoadExtension(strPath);
                if (!spExtension || !spExtension->GetQX2Funcs() || spExtension->GetName() != strPath)
                    ++nBad;
                CRefPtr<CExtension> spCopy = spExtension;
            }
        });
    for (std::thread& thread : vecThreads)
        thread.join();
    EXPECT_EQ(nBad.load(), 0);
    EXPECT_GE(library->nInitCalls, 1u);
    EXPECT_EQ(library->nInitCalls, library->nCleanupCalls);
}

} // namespace
