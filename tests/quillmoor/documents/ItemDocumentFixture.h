#pragma once
// A product read from a small product.xml, with folders for its saves and mods, for the tests
// of the save and mod description readers.

#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CNamedLayer.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include "ProductDocumentFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Two releases, each with the named layers Base and Bin and a standard playable Main.
const std::string ITEM_PRODUCT_DOCUMENT =
    "<product name='Alpha'>"
    "  <release version='1.0.0.0'>"
    "    <layer name='Base' directory='base10'/><layer name='Bin' directory='bin10'/>"
    "    <playable owner='me' type='standard' name='Main' version='1.0'>"
    "      <parameters>-main10</parameters><layer name='Base'/><layer name='Bin'/>"
    "    </playable>"
    "  </release>"
    "  <release version='1.1.0.0'>"
    "    <layer name='Base' directory='base11'/><layer name='Bin' directory='bin11'/>"
    "    <playable owner='me' type='standard' name='Main' version='1.1'>"
    "      <parameters>-main11</parameters><layer name='Base'/><layer name='Bin'/>"
    "    </playable>"
    "  </release>"
    "</product>";

struct ItemProduct
{
    ItemProduct()
    {
        const auto pathFile = folder.dir.WriteFile("products/Alpha/product.xml", ITEM_PRODUCT_DOCUMENT);
        EXPECT_TRUE(CProductXMLParser::ParseProductFile(PathText(pathFile), folder.spProduct));
    }

    const std::shared_ptr<CProduct>& Product() const { return folder.spProduct; }

    std::shared_ptr<CRelease> Release(const char* szVersion) const
    {
        return Product()->GetRelease(CQMVersion(szVersion));
    }

    // The playables a reader added to a release: the product's own have an owner.
    std::vector<std::shared_ptr<CPlayable>> Added(const char* szVersion) const
    {
        std::vector<std::shared_ptr<CPlayable>> vecAdded;
        for (const auto& spPlayable : Release(szVersion)->GetPlayables())
        {
            if (spPlayable->GetOwner().empty())
                vecAdded.push_back(spPlayable);
        }
        return vecAdded;
    }

    std::size_t AddedCount() const { return Added("1.0.0.0").size() + Added("1.1.0.0").size(); }

    ProductFolder folder;
};

// The product with a folder of items ("Saves", "Mods"), each in a sub-folder holding the
// document TParser reads.
template <class TParser>
struct ItemFolder : ItemProduct
{
    using ParseDirectoryFunction = bool (*)(const CKRString&, const std::shared_ptr<CProduct>&);

    ItemFolder(const char* szFolder, const char* szDocumentName, ParseDirectoryFunction pfnParseDirectory)
        : strFolder(szFolder), strDocumentName(szDocumentName), pfnParse(pfnParseDirectory)
    {
    }

    // Writes <folder>/<name>/<document name> and returns its path.
    std::filesystem::path WriteItem(const std::string& strName, const std::string& strDocument) const
    {
        return folder.dir.WriteFile(strFolder + "/" + strName + "/" + strDocumentName, strDocument);
    }

    CKRString FolderText() const { return PathText(folder.dir / strFolder); }

    bool ParseDirectory() const { return pfnParse(FolderText(), Product()); }

    // Writes the document as the item named szName and reads that one file.
    bool ParseOne(const std::string& strDocument, const std::string& strName) const
    {
        TParser objParser(Product());
        return objParser.ParseFile(PathText(WriteItem(strName, strDocument)));
    }

    std::string strFolder;
    std::string strDocumentName;
    ParseDirectoryFunction pfnParse;
};

inline std::vector<std::string> LayerNames(const CPlayable& rPlayable)
{
    std::vector<std::string> vecNames;
    for (const auto& spNamedLayer : rPlayable.GetLayers())
        vecNames.push_back(spNamedLayer->GetName().ToStdString());
    return vecNames;
}
