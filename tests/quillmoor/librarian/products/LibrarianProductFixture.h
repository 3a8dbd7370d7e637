#pragma once
// A librarian over one content folder with the product "Alpha" described by hand, and products
// a plan would work from built in memory.

#include "krcommon/kr_fs.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"
#include "quillmoor/model/CLayer.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include "support/HoldingChild.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline std::string Hash(char chHash)
{
    return std::string(64, chHash);
}

inline CKRString KHash(char chHash)
{
    return CKRString(Hash(chHash));
}

// product.xml pieces: a layer of the release, a playable naming release layers, a release.
inline std::string LayerXml(const std::string& strName, char chHash)
{
    return "<layer name=\"" + strName + "\" hash=\"" + Hash(chHash) + "\" size=\"5\"/>";
}

inline std::string PlayableXml(const std::string& strName, char chHash, const std::vector<std::string>& vecLayers)
{
    std::string strXml = "<playable owner=\"me\" type=\"standard\" name=\"" + strName + "\" version=\"1\" hash=\"" +
                         Hash(chHash) + "\">";
    for (const std::string& strLayer : vecLayers)
        strXml += "<layer name=\"" + strLayer + "\"/>";
    return strXml + "</playable>";
}

inline std::string ReleaseXml(const std::string& strVersion, const std::string& strBody)
{
    return "<release version=\"" + strVersion + "\">" + strBody + "</release>";
}

// A product as the warehouse describes it: releases of named layers and playables using them.
class WarehouseProduct
{
public:
    WarehouseProduct() : m_spProduct(CProduct::Create()) { m_spProduct->SetName("Alpha"); }

    WarehouseProduct& Release(const std::string& strVersion)
    {
        m_spRelease = CRelease::Create(CQMVersion(CKRString(strVersion)), false, m_spProduct);
        m_spProduct->AddRelease(m_spRelease);
        return *this;
    }
    WarehouseProduct& Layer(const std::string& strName, const std::string& strHash)
    {
        // Layers of one hash share one folder, so releases may share them.
        std::shared_ptr<CLayer> spLayer = CLayer::CreateFromHash("/warehouse", CKRString(strHash), 5);
        if (!spLayer)
            spLayer = CLayer::Create(CKRString("/warehouse/") + CKRString(strName), CKRString(strHash));
        m_spRelease->AddLayer(CNamedLayer::Create(CKRString(strName), spLayer));
        return *this;
    }
    WarehouseProduct& Playable(const std::string& strName, char chHash, const std::vector<std::string>& vecLayers,
                               PlayableType eType = PLAYABLE_TYPE_STANDARD)
    {
        auto spPlayable = CPlayable::Create(CKRString(strName), CQMVersion(CKRString("1")), CKRString("me"), eType,
                                            m_spRelease, KHash(chHash));
        for (const std::string& strLayer : vecLayers)
            spPlayable->AddLayer(m_spRelease->GetNamedLayer(CKRString(strLayer)));
        m_spRelease->AddPlayable(spPlayable);
        return *this;
    }
    std::shared_ptr<CNamedLayer> NamedLayer(const std::string& strName) const
    {
        return m_spRelease->GetNamedLayer(CKRString(strName));
    }
    const std::shared_ptr<CProduct>& Get() const { return m_spProduct; }

private:
    std::shared_ptr<CProduct> m_spProduct;
    std::shared_ptr<CRelease> m_spRelease;
};

// A librarian product loaded the way the librarian loads it: in the librarian's content folders,
// with a failed product.xml write reported to it.
inline std::shared_ptr<CLibrarianProduct> LoadLibrarianProduct(CContentLibrarian& rLibrarian, const CKRString& rStrProduct,
                                                               unsigned uiFlags)
{
    return CLibrarianProduct::Load(&rLibrarian.GetContentLocator(), rStrProduct, uiFlags,
                                   [&rLibrarian](const CKRString& rStrError) { return rLibrarian.ReportFatalError(rStrError); });
}

// A second librarian process that loads the product "Alpha" and holds it until it is killed.
inline std::unique_ptr<HoldingChild> OtherLibrarian(CContentLibrarian& rLibrarian)
{
    return std::make_unique<HoldingChild>([&] {
        // Kept until the child is killed.
        auto* pSpProduct = new std::shared_ptr<CLibrarianProduct>(
            LoadLibrarianProduct(rLibrarian, "Alpha", CProduct::LOAD_CONTINUE_ON_ERROR));
        return *pSpProduct && (*pSpProduct)->GetLoadResult() == PRODUCT_LOAD_RESULT_LOADED;
    });
}

class LibrarianProductTest : public testing::Test
{
protected:
    LibrarianProductTest() { std::filesystem::create_directories(m_pathContent); }

    void WriteProduct(const std::string& strReleases)
    {
        m_dir.WriteFile("content/Alpha/product.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<product name=\"Alpha\">" +
                                                         strReleases + "</product>\n");
    }
    std::string ProductXml() const { return TempDir::ReadFile(m_pathProduct / "product.xml"); }
    std::shared_ptr<CLibrarianProduct> Load(const std::string& strProduct = "Alpha")
    {
        return LoadLibrarianProduct(m_librarian, CKRString(strProduct), CProduct::LOAD_CONTINUE_ON_ERROR);
    }
    // The folder of an installed layer of that hash, made on disk.
    std::filesystem::path MakeLayerFolder(char chHash) const
    {
        const std::filesystem::path pathFolder = m_pathProduct / Hash(chHash).substr(0, 32);
        std::filesystem::create_directories(pathFolder);
        return pathFolder;
    }

    TempDir m_dir;
    const std::filesystem::path m_pathContent = m_dir / "content";
    const std::filesystem::path m_pathProduct = m_pathContent / "Alpha";
    const std::filesystem::path m_pathLockFile = m_pathProduct / ".librarian.lock";
    CContentLibrarian m_librarian {CContentLocator(fs_path_text(m_pathContent))};
};
