// The loader with the test extension's variants, and where an extension may be loaded from.
#include "quillmoor/pocket/CExtLdr_Posix.h"

#include "TestExtensionLibrary.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "quillmoor/pocket/CExtension.h"
#include "quillmoor/pocket/ExtensionFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// For the gen2 variant, the loaded extension carries the QX2 function table and no QX one.
TEST(CExtLdr_Posix, BothGenerationsExportedGivesGenerationTwo)
{
    TestExtensionLibrary library("gen2");
    CExtLdr_Posix loader;
    CRefPtr<CExtension> spExtension = loader.LoadExtension(CKRString(TestExtensionPath("gen2")));
    ASSERT_TRUE(spExtension);
    EXPECT_NE(spExtension->GetQX2Funcs(), nullptr);
    EXPECT_EQ(spExtension->GetQXFuncs(), nullptr);
    // The unload goes through the same loader that loaded the extension; the unload test below
    // shows why that matters.
    EXPECT_TRUE(loader.UnloadExtension(spExtension.Get()));
}

// Each variant lacks one entry point the loader requires. The load returns null and logs which
// pointer was missing, and the library must not stay mapped in the process afterwards.
TEST(CExtLdr_Posix, RefusedLibrariesAreClosedAndNamed)
{
    struct Case
    {
        const char* szVariant;
        const char* szLine;
    };
    const Case aCases[] = {
        {"no_cleanup2", "pfCleanup2 is NULL"},
        {"no_init", "pfInit is NULL"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szVariant);
        LogCapture capture;
        CExtLdr_Posix loader;
        EXPECT_FALSE(loader.LoadExtension(CKRString(TestExtensionPath(c.szVariant))));
        EXPECT_TRUE(capture.Has(c.szLine)) << capture.Dump();
        // The refused library is no longer in the process.
        EXPECT_EQ(dlopen(TestExtensionPath(c.szVariant).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
}

TEST(CExtLdr_Posix, MissingFileLogsTheFatalLineAndTheLoaderError)
{
    LogCapture capture;
    CExtLdr_Posix loader;
    // The directory appears in the expected line on its own, after the bare file name.
    const std::string strDir = std::string(QM_TEST_EXTENSION_DIR);
    EXPECT_FALSE(loader.LoadExtension(CKRString(strDir + "/missing.so")));
    // The fatal line is logged at level 0 and names only the file, not its full path; the dynamic
    // loader's own error text is logged as well.
    const CapturedLogLine* pLine = capture.Find("Error loading extension DLL missing.so with DLL directory " + strDir);
    ASSERT_NE(pLine, nullptr) << capture.Dump();
    EXPECT_EQ(pLine->nLevel, 0);
    EXPECT_TRUE(capture.HasSubstring("missing.so: cannot open shared object file"));
}

// A file that is not a shared object fails inside the dynamic loader and is logged with its file
// name. A bare library name is refused by the absolute-path check.
TEST(CExtLdr_Posix, NotASharedObjectOrNotAbsoluteIsRefused)
{
    TempDir dir;
    LogCapture capture;
    CExtLdr_Posix loader;
    EXPECT_FALSE(loader.LoadExtension(CKRString(dir.WriteFile("text.so", "not a library").string())));
    EXPECT_TRUE(capture.HasSubstring("Error loading extension DLL text.so"));
    EXPECT_FALSE(loader.LoadExtension(CKRString("libc.so.6")));
    EXPECT_TRUE(capture.Has("pathLibrary.is_absolute() is false"));
}

// A loader unloads only extensions it recorded when loading them. loaderB has no entry for
// loaderA's extension and refuses it, and a null extension is refused with its own line. loaderA
// can still unload the extension afterwards, so loaderB's refusal left it in place.
TEST(CExtLdr_Posix, UnloadOfAnObjectItDidNotCreateAnswersFalse)
{
    TestExtensionLibrary library("gen1");
    CExtLdr_Posix loaderA;
    CExtLdr_Posix loaderB;
    CRefPtr<CExtension> spExtension = loaderA.LoadExtension(CKRString(TestExtensionPath("gen1")));
    ASSERT_TRUE(spExtension);
    LogCapture capture;
    EXPECT_FALSE(loaderB.UnloadExtension(spExtension.Get()));
    EXPECT_TRUE(capture.Has("itModuleHandle != m_mapExtToLibHandle.end() is false"));
    EXPECT_FALSE(loaderB.UnloadExtension(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pExtension"));
    EXPECT_TRUE(loaderA.UnloadExtension(spExtension.Get()));
}

// A playable whose release names the given extension text, with two layers.
struct LayeredPlayable
{
    // Holds the Bin and Data layer folders and any file a case writes, inside or outside them.
    TempDir dir;
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    std::shared_ptr<CRelease> spRelease;
    std::shared_ptr<CPlayable> spPlayable;

    // The release carries the extension text under test. The playable gets the two layers in
    // order, Bin then Data, each pointing at a folder created here.
    explicit LayeredPlayable(const std::string& strExtension)
    {
        spRelease = CRelease::Create(CQMVersion(CKRString("1")), CKRString(strExtension), false, spProduct);
        spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, spRelease, "h");
        for (const char* szLayer : {"Bin", "Data"})
        {
            std::filesystem::create_directories(dir / szLayer);
            spPlayable->AddLayer(CNamedLayer::Create(szLayer, CLayer::Create(CKRString((dir / szLayer).string()), true)));
        }
    }
};

// canonical resolves the path fully, so the given path must be the resolved location of
// Bin/game.so.
TEST(ExtensionFile, TheExtensionInsideALayerIsGivenByItsRealPath)
{
    LayeredPlayable playable("game.so");
    playable.dir.WriteFile("Bin/game.so", "x");
    CKRString strPath;
    ASSERT_TRUE(GetExtensionFileInLayers(*playable.spPlayable, strPath));
    EXPECT_EQ(strPath.ToStdString(), std::filesystem::canonical(playable.dir / "Bin/game.so").string());
}

// Each text is refused with a line quoting it as given, and the output path stays empty. The texts
// are absolute, climbing out, climbing back into the layer, or containing an empty part; the files
// are a link leading outside or a folder in the file's place.
TEST(ExtensionFile, TextsAndFilesThatEscapeALayerAreRefused)
{
    struct Case
    {
        const char* szName;
        const char* szExtension;
        void (*pfPrepare)(const TempDir&);
    };
    const Case aCases[] = {
        {"absolute", "/usr/lib/x86_64-linux-gnu/libc.so.6", [](const TempDir&) {}},
        {"climbing", "../outside.so", [](const TempDir& d) { d.WriteFile("outside.so", "x"); }},
        {"climbing inside", "sub/../game.so", [](const TempDir& d) { d.WriteFile("Bin/game.so", "x"); }},
        {"empty part", "sub//game.so", [](const TempDir& d) { d.WriteFile("Bin/sub/game.so", "x"); }},
        {"link out of the layer", "game.so",
         [](const TempDir& d) {
             d.WriteFile("outside.so", "x");
             std::filesystem::create_symlink(d / "outside.so", d / "Bin/game.so");
         }},
        {"folder", "game.so", [](const TempDir& d) { std::filesystem::create_directories(d / "Bin/game.so"); }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        LayeredPlayable playable(c.szExtension);
        // Preparing after construction lets a case write into the Bin and Data folders the
        // constructor made.
        c.pfPrepare(playable.dir);
        LogCapture capture;
        CKRString strPath;
        EXPECT_FALSE(GetExtensionFileInLayers(*playable.spPlayable, strPath));
        EXPECT_TRUE(strPath.empty());
        EXPECT_TRUE(capture.HasSubstring("Refusing extension '" + std::string(c.szExtension) + "'")) << capture.Dump();
    }
}

// The file is reached from its layer folder through real folders alone: a link on the way or in
// the file's place is refused even where it leads to a file inside the layers.
TEST(ExtensionFile, OnlyRealFoldersLeadToTheExtension)
{
    struct Case
    {
        const char* szName;
        const char* szExtension;
        bool bGiven;
        void (*pfPrepare)(const TempDir&);
    };
    // A file in a sub-folder of Bin, or in Data when Bin has none, is given. A link in the file's
    // place or a linked folder on the way is refused, even though both lead to a real file inside
    // the layers.
    const Case aCases[] = {
        {"in a sub-folder", "sub/game.so", true, [](const TempDir& d) { d.WriteFile("Bin/sub/game.so", "x"); }},
        {"in the second layer", "game.so", true, [](const TempDir& d) { d.WriteFile("Data/game.so", "x"); }},
        {"a link to a file of the same layer", "game.so", false,
         [](const TempDir& d) {
             d.WriteFile("Bin/real.so", "x");
             std::filesystem::create_symlink(d / "Bin/real.so", d / "Bin/game.so");
         }},
        {"a linked folder inside the layers", "sub/game.so", false,
         [](const TempDir& d) {
             d.WriteFile("Data/sub/game.so", "x");
             std::filesystem::create_directory_symlink(d / "Data/sub", d / "Bin/sub");
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        LayeredPlayable playable(c.szExtension);
        c.pfPrepare(playable.dir);
        LogCapture capture;
        CKRString strPath;
        EXPECT_EQ(c.bGiven, GetExtensionFileInLayers(*playable.spPlayable, strPath));
        // A given result always comes with a non-empty path, and the refusal line appears exactly
        // when nothing is given.
        EXPECT_EQ(c.bGiven, !strPath.empty());
        EXPECT_EQ(!c.bGiven, capture.HasSubstring("Refusing extension '" + std::string(c.szExtension) + "'"))
            << capture.Dump();
    }
}

} // namespace
