#pragma once
// A content folder the real module finds through the user's registry file, and products written
// into it with the product writer. The module reads the registry once per process and keeps what
// it found, so every test of a process shares this one folder and writes products of its own names.

#include "krcommon/CKRString.h"
#include "quillmoor/documents/CProductXMLWriter.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/model/CRelease.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The folder, named as the content folder in the registry file of the test's home.
inline std::filesystem::path RegisteredContentFolder()
{
    const std::filesystem::path pathContent = std::filesystem::path(std::getenv("QM_TEST_ROOT")) / "content";
    std::filesystem::create_directories(pathContent);
    const std::filesystem::path pathRegistry =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tarvo Keld Software" / "Quillmoor" / "registry";
    std::filesystem::create_directories(pathRegistry.parent_path());
    std::ofstream(pathRegistry) << "Content Directory=" << pathContent.string() << "\n";
    return pathContent;
}

// Writes the product with one release of these playables into the content folder.
inline void WriteProduct(const std::filesystem::path& pathContent, const std::string& strName,
                         const std::string& strRelease, const std::vector<std::string>& vecPlayables)
{
    std::shared_ptr<CProduct> spProduct = CProduct::Create();
    ASSERT_TRUE(spProduct->SetName(CKRString(strName)));
    auto spRelease = CRelease::Create(CQMVersion(CKRString(strRelease)), false, spProduct);
    ASSERT_TRUE(spProduct->AddRelease(spRelease));
    char chHash = 'a';
    for (const std::string& strPlayable : vecPlayables)
        ASSERT_TRUE(spRelease->AddPlayable(CPlayable::Create(CKRString(strPlayable), CQMVersion(CKRString("1")),
                                                             CKRString("me"), PLAYABLE_TYPE_STANDARD, spRelease,
                                                             CKRString(std::string(64, chHash++)))));
    std::filesystem::create_directories(pathContent / strName);
    ASSERT_TRUE(CProductXMLWriter::WriteProductFile(spProduct.get(),
                                                    CKRString((pathContent / strName / "product.xml").string())));
}
