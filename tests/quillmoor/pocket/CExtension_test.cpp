// Creating extensions, the registry by name, and the host tables' allocators.
#include "quillmoor/pocket/CExtension.h"

#include "TestExtensionLibrary.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Loads one test library per case. For each, it checks four things: the log line that names the
// generation and version, a single init call, the host table header with its 28 entries, and the
// size stamped into the extension table.
TEST(CExtension, CreateGivesFullHostTablesAndZeroedExtensionTables)
{
    // nHostVersion 9 selects the generation-two tables (pQM2Funcs, pQX2Funcs) that the library
    // recorded at init; 8 selects the generation-one tables.
    struct Case
    {
        const char* szVariant;
        unsigned nHostVersion;
        const char* szLine;
    };
    for (const Case& c : {Case{"gen2", 9, "Extension implements version 2.7"},
                          Case{"gen1", 8, "Extension implements version 1.8"},
                          Case{"gen1_v1", 8, "Extension implements version 1.1"}})
    {
        SCOPED_TRACE(c.szVariant);
        TestExtensionLibrary library(c.szVariant);
        LogCapture capture;
        CRefPtr<CExtension> spExtension = CExtension::LoadExtension(CKRString(TestExtensionPath(c.szVariant)));
        ASSERT_TRUE(spExtension);
        EXPECT_TRUE(capture.Has(c.szLine)) << capture.Dump();
        EXPECT_EQ(library->nInitCalls, 1u);
        // The host table: its size, version, context and every entry.
        const void* pvHost = c.nHostVersion == 9 ? static_cast<const void*>(library->pQM2Funcs)
                                                 : static_cast<const void*>(library->pQMFuncs);
        ASSERT_NE(pvHost, nullptr);
        // Both generations are read through the QMFuncs header, so m_size, m_version and
        // m_pvContext must sit at the same offsets in both tables. The expected m_size is
        // sizeof(QMFuncs) for both.
        const QMFuncs* pHeader = static_cast<const QMFuncs*>(pvHost);
        EXPECT_EQ(pHeader->m_size, sizeof(QMFuncs));
        EXPECT_EQ(pHeader->m_version, c.nHostVersion);
        // The context is the extension object itself; every host entry gets it back as its first
        // argument, as the HostAllocators tests show.
        EXPECT_EQ(pHeader->m_pvContext, spExtension.Get());
        // Copies 28 pointer-sized slots starting at QM_AllocString. This assumes the entries
        // follow one another from there, and any null slot fails the check below.
        void* apvEntries[28];
        std::memcpy(apvEntries, &pHeader->QM_AllocString, sizeof(apvEntries));
        for (void* pvEntry : apvEntries)
            EXPECT_NE(pvEntry, nullptr);
        // The extension table carries its size; what the extension did not set stays null.
        const std::uint32_t nExtSize = c.nHostVersion == 9 ? library->pQX2Funcs->m_size : library->pQXFuncs->m_size;
        EXPECT_EQ(nExtSize, c.nHostVersion == 9 ? sizeof(QX2Funcs) : sizeof(QXFuncs));
        // gen1_v1 reports version 1.1 and never sets QX_StartClientV8, so a null here shows the
        // host zeroed the extension table before calling init.
        if (std::string(c.szVariant) == "gen1_v1")
        {
            EXPECT_EQ(library->pQXFuncs->QX_StartClientV8, nullptr);
        }
    }
}

// Init that returns false, or a generation-one extension that reports a version above 8, makes
// LoadExtension return null. Cleanup is never called, and the name is absent from the registry.
TEST(CExtension, RefusedInitOrVersionLeavesNoEntryAndNoCleanup)
{
    struct Case
    {
        const char* szVariant;
        const char* szLine;
    };
    for (const Case& c : {Case{"init_false", "Call pfInit(pQMFuncs, pQXFuncs) failed"},
                          Case{"gen1_v9", "pQXFuncs->m_version <= 8 is false"}})
    {
        SCOPED_TRACE(c.szVariant);
        TestExtensionLibrary library(c.szVariant);
        LogCapture capture;
        EXPECT_FALSE(CExtension::LoadExtension(CKRString(TestExtensionPath(c.szVariant))));
        EXPECT_TRUE(capture.Has(c.szLine)) << capture.Dump();
        // This line is logged by the registry lookup that finds no entry before it calls init.
        EXPECT_TRUE(capture.Has("itExtension != ms_mapExtensions.end() is false"));
        EXPECT_EQ(library->nInitCalls, 1u);
        EXPECT_EQ(library->nCleanupCalls, 0u);
        // Nothing was registered: a second load runs init again.
        EXPECT_FALSE(CExtension::LoadExtension(CKRString(TestExtensionPath(c.szVariant))));
        // The count goes from 1 to 2 because the failed load left nothing cached for this path.
        EXPECT_EQ(library->nInitCalls, 2u);
    }
}

TEST(CExtension, VersionZeroIsAcceptedAndGenerationTwoHasNoBound)
{
    // Captureless lambdas convert to plain function pointers, which the static_casts rely on to
    // pick the generation-one or generation-two Create overload.
    auto pfInitZero = [](QMFuncs*, QXFuncs* pQXFuncs) -> bool {
        pQXFuncs->m_version = 0;
        return true;
    };
    auto pfInitHigh = [](QM2Funcs*, QX2Funcs* pQXFuncs) -> bool {
        pQXFuncs->m_version = 1000;
        return true;
    };
    LogCapture capture;
    EXPECT_TRUE(CExtension::Create("zero", static_cast<PFN_QX_Init>(pfInitZero), [] {}));
    // A generation-one version of 0 is accepted and logged as 1.0. Generation two takes 1000 with
    // no upper bound and logs 2.1000.
    EXPECT_TRUE(capture.Has("Extension implements version 1.0"));
    EXPECT_TRUE(CExtension::Create("high", static_cast<PFN_QX2_Init>(pfInitHigh), [] {}));
    EXPECT_TRUE(capture.Has("Extension implements version 2.1000"));
    EXPECT_FALSE(CExtension::Create("none", static_cast<PFN_QX_Init>(nullptr), [] {}));
    EXPECT_TRUE(capture.Has("Handed in NULL pfInit"));
    // A null cleanup is refused even when init is valid, so both pointers are checked before an
    // extension is made.
    EXPECT_FALSE(CExtension::Create("none", static_cast<PFN_QX2_Init>(pfInitHigh), nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pfCleanup"));
}

// The registry is keyed by the path string as given. Loads of one spelling share a single object
// and a single init. Cleanup runs when the last reference goes, and after that a new load starts
// over.
TEST(CExtension, RegistryGivesOneObjectPerNameAndForgetsItAtTheLastRelease)
{
    TestExtensionLibrary library("gen2");
    const std::string strPath = TestExtensionPath("gen2");
    CRefPtr<CExtension> spFirst = CExtension::LoadExtension(CKRString(strPath));
    CRefPtr<CExtension> spSecond = CExtension::LoadExtension(CKRString(strPath));
    ASSERT_TRUE(spFirst);
    EXPECT_EQ(spFirst.Get(), spSecond.Get());
    EXPECT_EQ(library->nInitCalls, 1u);

    // Another spelling of the same file is another extension.
    const std::string strOther = std::string(QM_TEST_EXTENSION_DIR) + "/./qm_test_ext_gen2.so";
    // The "/./" spelling names the same file but a different key, so this load gets its own object
    // and raises init to 2.
    CRefPtr<CExtension> spOther = CExtension::LoadExtension(CKRString(strOther));
    ASSERT_TRUE(spOther);
    EXPECT_NE(spOther.Get(), spFirst.Get());
    EXPECT_EQ(library->nInitCalls, 2u);
    spOther.Reset();

    LogCapture capture;
    spFirst.Reset();
    // Cleanup counts: spOther's release already made 1; releasing spFirst leaves it at 1 because
    // spSecond still holds the same object.
    EXPECT_EQ(library->nCleanupCalls, 1u);
    spSecond.Reset();
    EXPECT_EQ(library->nCleanupCalls, 2u);
    EXPECT_TRUE(capture.Has("Destroying extension."));
    // No "is false" line means the final release found and removed its registry entry.
    EXPECT_FALSE(capture.HasSubstring("is false"));

    // Loaded again: init runs again, with fresh tables.
    CRefPtr<CExtension> spAgain = CExtension::LoadExtension(CKRString(strPath));
    ASSERT_TRUE(spAgain);
    EXPECT_EQ(library->nInitCalls, 3u);
    // The library records the host table it was handed at the third init, and that must be the
    // table the new object gives out.
    EXPECT_EQ(library->pQM2Funcs, spAgain->GetQM2Funcs());
}

// Another process steers the extension through a control file in its home folder.
TEST(CExtension, TheControlFileInTheHomeFolderSteersTheExtension)
{
    // The test library reads this control file from HOME; "init=0" makes its init return false.
    TestExtensionLibrary library("gen1");
    const std::string strFile = std::string(getenv("HOME")) + "/quillmoor_test_extension.ctl";
    FILE* pFile = fopen(strFile.c_str(), "w");
    ASSERT_NE(pFile, nullptr);
    fputs("init=0\n", pFile);
    fclose(pFile);
    LogCapture capture;
    EXPECT_FALSE(CExtension::LoadExtension(CKRString(TestExtensionPath("gen1"))));
    // The file is removed before the log is checked, so a failed expectation does not leave it
    // behind for later tests.
    std::remove(strFile.c_str());
    EXPECT_TRUE(capture.Has("Call pfInit(pQMFuncs, pQXFuncs) failed"));
}

// ---- The allocators and free entries ----

class HostAllocators : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so both libraries exist before the two
    // LoadExtension calls below run.
    TestExtensionLibrary m_library1{"gen1"};
    TestExtensionLibrary m_library2{"gen2"};
    CRefPtr<CExtension> m_sp1 = CExtension::LoadExtension(CKRString(TestExtensionPath("gen1")));
    CRefPtr<CExtension> m_sp2 = CExtension::LoadExtension(CKRString(TestExtensionPath("gen2")));
    // These return each generation's host table. Every entry is called with that table's own
    // m_pvContext.
    QMFuncs& Q1() { return *m_sp1->GetQMFuncs(); }
    QM2Funcs& Q2() { return *m_sp2->GetQM2Funcs(); }
};

TEST_F(HostAllocators, StringsHaveRoomForTheTerminatorAndArraysAreZeroed)
{
    // Writing at index nChars needs nChars + 1 units. With nChars 0, the block must still hold one
    // unit for the terminator.
    for (int nChars : {0, 5})
    {
        QMChar* sz1 = Q1().QM_AllocString(Q1().m_pvContext, nChars);
        sz1[nChars] = 0; // the block holds nChars + 1 characters (AddressSanitizer checks)
        EXPECT_TRUE(Q1().QM_Free(Q1().m_pvContext, sz1));
        QM2Char* sz2 = Q2().QM2_AllocString(Q2().m_pvContext, nChars);
        sz2[nChars] = 0;
        EXPECT_TRUE(Q2().QM2_Free(Q2().m_pvContext, sz2));
    }
    // Freeing null reports success.
    EXPECT_TRUE(Q1().QM_Free(Q1().m_pvContext, nullptr));
    QMChar** a1 = Q1().QM_AllocStringArray(Q1().m_pvContext, 3);
    QX2User* aUsers = Q2().QM2_AllocUserArray(Q2().m_pvContext, 2);
    QXAttrDefV4* aDefs = Q1().QM_AllocAttrDefArrayV4(Q1().m_pvContext, 2);
    // Arrays come back zeroed: string slots are null, and record fields are null pointers or
    // false.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a1[i], nullptr);
    EXPECT_EQ(aUsers[1].m_szName, nullptr);
    EXPECT_FALSE(aUsers[1].m_bConnected);
    EXPECT_EQ(aDefs[1].m_pValidValues, nullptr);
    EXPECT_TRUE(Q1().QM_FreeStringArray(Q1().m_pvContext, 3, a1));
    EXPECT_TRUE(Q2().QM2_FreeUserArray(Q2().m_pvContext, 2, aUsers));
    EXPECT_TRUE(Q1().QM_FreeAttrDefArrayV4(Q1().m_pvContext, 2, aDefs));
    // A count of 0 still gives a non-null block, which the matching free accepts with count 0.
    QMChar** aEmpty = Q1().QM_AllocStringArray(Q1().m_pvContext, 0);
    EXPECT_NE(aEmpty, nullptr);
    EXPECT_TRUE(Q1().QM_FreeStringArray(Q1().m_pvContext, 0, aEmpty));
    LogCapture capture;
    // A negative count returns null and logs the failed nCount >= 0 check instead of allocating.
    EXPECT_EQ(Q2().QM2_AllocAttrDefArray(Q2().m_pvContext, -1), nullptr);
    EXPECT_TRUE(capture.Has("nCount >= 0 is false"));
}

// Frees nested records; AddressSanitizer reports a leak when something is left.
TEST_F(HostAllocators, FreeEntriesFreeNestedArraysAcceptNullAndCountZero)
{
    void* pv1 = Q1().m_pvContext;
    void* pv2 = Q2().m_pvContext;
    // Allocates length units and copies length + 1, including the terminator, relying on the
    // allocator's extra unit. For "int", it allocates 3 and copies 4.
    auto Str1 = [&](const char16_t* sz) {
        QMChar* p = Q1().QM_AllocString(pv1, static_cast<int>(std::char_traits<char16_t>::length(sz)));
        std::char_traits<char16_t>::copy(p, sz, std::char_traits<char16_t>::length(sz) + 1);
        return p;
    };
    auto Str2 = [&](const char* sz) {
        QM2Char* p = Q2().QM2_AllocString(pv2, static_cast<int>(std::strlen(sz)));
        std::strcpy(p, sz);
        return p;
    };

    QXAttrDef* aDefs = Q1().QM_AllocAttrDefArray(pv1, 1);
    aDefs[0].m_szType = Str1(u"int");
    aDefs[0].m_szName = Str1(u"n");
    aDefs[0].m_szMaxValue = Str1(u"9");
    // Two valid values are declared but only slot 0 is filled. Slot 1 stays null from the zeroed
    // allocation, so the free must pass over null slots.
    aDefs[0].m_nValidValues = 2;
    aDefs[0].m_aszValidValues = Q1().QM_AllocStringArray(pv1, 2);
    aDefs[0].m_aszValidValues[0] = Str1(u"a");
    EXPECT_TRUE(Q1().QM_FreeAttrDefArray(pv1, 1, aDefs));

    QXUserV7* aUsers = Q1().QM_AllocUserArrayV7(pv1, 1);
    aUsers[0].m_szID = Str1(u"id");
    aUsers[0].m_nValues = 1;
    aUsers[0].m_pValues = Q1().QM_AllocAttrValueArray(pv1, 1);
    aUsers[0].m_pValues[0].m_szDisplay = Str1(u"d");
    EXPECT_TRUE(Q1().QM_FreeUserArrayV7(pv1, 1, aUsers));

    QXUser* aOld = Q1().QM_AllocUserArray(pv1, 1);
    aOld[0].m_nValues = 1;
    aOld[0].m_aszValues = Q1().QM_AllocStringArray(pv1, 1);
    aOld[0].m_aszValues[0] = Str1(u"v");
    EXPECT_TRUE(Q1().QM_FreeUserArray(pv1, 1, aOld));

    QXUserV4* aV4 = Q1().QM_AllocUserArrayV4(pv1, 1);
    aV4[0].m_szName = Str1(u"n");
    EXPECT_TRUE(Q1().QM_FreeUserArrayV4(pv1, 1, aV4));

    QX2AttrDef* aDefs2 = Q2().QM2_AllocAttrDefArray(pv2, 1);
    aDefs2[0].m_szDisplayName = Str2("shown");
    aDefs2[0].m_nValidValues = 1;
    aDefs2[0].m_pValidValues = Q2().QM2_AllocAttrValueArray(pv2, 1);
    aDefs2[0].m_pValidValues[0].m_szValue = Str2("a");
    EXPECT_TRUE(Q2().QM2_FreeAttrDefArray(pv2, 1, aDefs2));

    // a2[0] stays null and a2[1] is filled, so a string array may mix both.
    QM2Char** a2 = Q2().QM2_AllocStringArray(pv2, 2);
    a2[1] = Str2("x");
    EXPECT_TRUE(Q2().QM2_FreeStringArray(pv2, 2, a2));

    // A count of 0 frees only the array; a null array is accepted.
    QX2AttrValue* aValues = Q2().QM2_AllocAttrValueArray(pv2, 1);
    QM2Char* szKept = Str2("kept");
    aValues[0].m_szValue = szKept;
    // With count 0, only the array block is released and the record's string is not. szKept is
    // therefore freed separately, and AddressSanitizer would report it if it leaked.
    EXPECT_TRUE(Q2().QM2_FreeAttrValueArray(pv2, 0, aValues));
    EXPECT_TRUE(Q2().QM2_Free(pv2, szKept));
    // A null array with a nonzero count is accepted and reports success.
    EXPECT_TRUE(Q1().QM_FreeAttrDefArrayV4(pv1, 3, nullptr));
    EXPECT_TRUE(Q2().QM2_FreeUserArray(pv2, 3, nullptr));
    EXPECT_TRUE(Q1().QM_FreeAttrValueArray(pv1, 3, nullptr));
}

TEST_F(HostAllocators, ReservedAndLookupAnswerNothingAndNullOperationsFail)
{
    EXPECT_FALSE(Q1().QM_Reserved());
    EXPECT_FALSE(Q2().QM2_Reserved());
    EXPECT_EQ(Q1().QM_LookupSaveNames(Q1().m_pvContext, nullptr), nullptr);
    // A null operation gives status 2. Only FinishOperation logs about the null pointer.
    EXPECT_EQ(Q2().QM2_GetOperationStatus(Q2().m_pvContext, nullptr), 2);
    LogCapture capture;
    EXPECT_FALSE(Q1().QM_FinishOperation(Q1().m_pvContext, nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pvOperation"));
    // A message logged through the host table appears in the host log with its text unchanged.
    EXPECT_TRUE(Q2().QM2_LogMessage(Q2().m_pvContext, 3, "Game::Run", "game.c", 12, "from the game"));
    EXPECT_TRUE(capture.Has("from the game"));
}

} // namespace
