// What a game extension is given to start: folders in order, parameters and locale.
#include "quillmoor/pocket/CPocketLaunchData.h"

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case adds named layers in order. GetLayerDirs is expected to list the extra folder first,
// when it is non-empty, then each layer's folder in the order of addition. A layer shared by two
// names appears once per name. Parameters come from the playable, and the locale comes from the
// argument.
TEST(CPocketLaunchData, CreateListsTheExtraFolderFirstThenEachNamedLayer)
{
    auto spProduct = CProduct::Create();
    auto spRelease = CRelease::Create(CQMVersion(CKRString("1")), false, spProduct);
    auto spShared = CLayer::Create(CKRString("/c/shared"), true);
    struct Case
    {
        const char* szName;
        std::vector<std::pair<const char*, std::shared_ptr<CLayer>>> vecLayers;
        const char* szExtra;
        const char* szParameters;
        const char* szLocale;
        std::vector<std::string> vecExpected;
    };
    // An empty extra folder is left out of the list, so a case with no layers and no extra folder
    // gives an empty list.
    const std::vector<Case> vecCases = {
        {"no layers", {}, "", "-fast", "fr", {}},
        {"extra first", {{"Bin", CLayer::Create(CKRString("/c/bin"), true)}}, "/c/save", "", "", {"/c/save", "/c/bin"}},
        {"shared layer twice", {{"A", spShared}, {"B", spShared}}, "", "p", "de", {"/c/shared", "/c/shared"}},
    };
    for (const Case& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        auto spPlayable = CPlayable::Create("Quest", CQMVersion(), "", PLAYABLE_TYPE_STANDARD, CKRString(c.szParameters),
                                            spRelease, "h");
        for (const auto& [szLayer, spLayer] : c.vecLayers)
            ASSERT_TRUE(spPlayable->AddLayer(CNamedLayer::Create(szLayer, spLayer)));
        auto spLaunchData = CPocketLaunchData::Create(spPlayable.get(), CKRString(c.szLocale), CKRString(c.szExtra));
        ASSERT_TRUE(spLaunchData);
        std::vector<std::string> vecDirs;
        for (const CKRString& strDir : spLaunchData->GetLayerDirs())
            vecDirs.push_back(strDir.ToStdString());
        EXPECT_EQ(vecDirs, c.vecExpected);
        EXPECT_EQ(spLaunchData->GetParameters(), c.szParameters);
        EXPECT_EQ(spLaunchData->GetLocale(), c.szLocale);
    }
}

// A null playable makes Create return an empty pointer and log the refusal.
TEST(CPocketLaunchData, NullPlayableIsRefused)
{
    LogCapture capture;
    EXPECT_FALSE(CPocketLaunchData::Create(nullptr, CKRString("en"), CKRString()));
    EXPECT_TRUE(capture.Has("Handed in NULL pPlayable"));
}

} // namespace
