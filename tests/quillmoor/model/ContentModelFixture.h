#pragma once
// A product with one release, for the tests of the content model.

#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <string>

inline CKRString HashOf(char ch)
{
    return CKRString(std::string(64, ch));
}

struct ContentModel
{
    ContentModel()
    {
        spProduct = CProduct::Create();
        spProduct->SetName("Alpha");
        spRelease = CRelease::Create(CQMVersion(CKRString("1.0")), false, spProduct);
        spProduct->AddRelease(spRelease);
    }

    // A named layer in the release over a layer of that hash in a fixed folder.
    std::shared_ptr<CNamedLayer> AddNamedLayer(const char* szName, char chHash, const CKRString& strDir = "/c/layer")
    {
        auto spNamed = CNamedLayer::Create(szName, CLayer::Create(strDir, HashOf(chHash)));
        spRelease->AddLayer(spNamed);
        return spNamed;
    }

    std::shared_ptr<CPlayable> AddPlayable(const char* szName, const char* szVersion,
                                           PlayableType eType = PLAYABLE_TYPE_STANDARD, const CKRString& strHash = "")
    {
        auto spPlayable = CPlayable::Create(szName, CQMVersion(CKRString(szVersion)), "me", eType, spRelease, strHash);
        spRelease->AddPlayable(spPlayable);
        return spPlayable;
    }

    std::shared_ptr<CProduct> spProduct;
    std::shared_ptr<CRelease> spRelease;
};
