// A chunk's files are hashed on a few threads: every file gets its own hash and size, as one
// file hashed alone gives, and files that are not plain files keep their checked handling.

#include "quillmoor/model/CChunk.h"

#include "krcommon/CSHA256Hasher.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Contents(int nIndex)
{
    // Some files span several read buffers, most are small, one is empty.
    const std::size_t nSize = nIndex % 16 == 0 ? 3 * 1024 * 1024 + 7 : static_cast<std::size_t>(nIndex * 37);
    std::string strData(nSize, '\0');
    for (std::size_t n = 0; n < nSize; ++n)
        strData[n] = static_cast<char>((n * 131 + static_cast<std::size_t>(nIndex)) & 0xFF);
    return strData;
}

} // namespace

TEST(CChunkHashesThreads, EveryFileGetsTheHashAndSizeItHasAlone)
{
    TempDir dir;
    std::vector<CKRString> vecPaths;
    for (int nIndex = 0; nIndex < 48; ++nIndex)
    {
        const std::string strPath = "d" + std::to_string(nIndex % 5) + "/f" + std::to_string(nIndex);
        dir.WriteFile("chunk/" + strPath, Contents(nIndex));
        vecPaths.emplace_back(strPath.c_str());
    }
    vecPaths.emplace_back("missing");
    const CKRString strChunkDir = fs_path_text(dir / "chunk");
    const auto spChunk = CChunk::Create(strChunkDir, vecPaths);
    ASSERT_TRUE(spChunk);
    ASSERT_TRUE(spChunk->UpdateHashesAndSizes());

    ASSERT_EQ(spChunk->GetFiles().size(), vecPaths.size());
    for (const CChunk::CFile& rFile : spChunk->GetFiles())
    {
        SCOPED_TRACE(rFile.m_strPath.c_str());
        if (rFile.m_strPath == CKRString("missing"))
        {
            EXPECT_TRUE(rFile.m_bInvalid);
            continue;
        }
        const std::filesystem::path pathFile = dir / ("chunk/" + std::string(rFile.m_strPath.c_str()));
        CKRString strAlone;
        ASSERT_TRUE(CSHA256Hasher::HashFile(fs_path_text(pathFile), strAlone));
        EXPECT_FALSE(rFile.m_bInvalid);
        EXPECT_EQ(rFile.m_strHash, strAlone);
        EXPECT_EQ(rFile.m_uSize, std::filesystem::file_size(pathFile));
    }
}
