// A layer whose chunks list one path more than once, installed through the plan while other
// chunks unpack two at once: the last listing in the manifest is what lies on disk, and a hashed
// repair right after finds nothing to fetch. The earlier listings are the larger files, so an
// earlier one unpacked beside a later one would end last.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_RepairProduct.h"

#include "InstallBench.h"

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MIB = 1024 * 1024;
const std::string SHARED_PATH = "data/shared.bin";

struct SharedPathCase
{
    const char* szName;
    // The chunks (of four, in the manifest's order) that list the shared path.
    std::vector<int> vecSharing;
};

const SharedPathCase SHARED_PATH_CASES[] = {
    {"TwoChunks", {0, 2}},
    {"ThreeChunks", {0, 1, 3}},
    {"AllChunks", {0, 1, 2, 3}},
};

void PrintTo(const SharedPathCase& rCase, std::ostream* pOut)
{
    *pOut << rCase.szName;
}

class SharedPaths : public InstallBench, public ::testing::WithParamInterface<SharedPathCase>
{
protected:
    // Four chunks, each with a small file of its own; the sharing ones list the shared path too,
    // each listing with other bytes, the earlier ones the larger (4 to 16 MiB).
    static MadeLayer SharingLayer(const std::vector<int>& vecSharing, std::string& rStrLastListing)
    {
        MadeLayer layer;
        layer.strName = "base";
        int nListing = 0;
        for (int nChunk = 0; nChunk < 4; ++nChunk)
        {
            MadeChunk chunk = ContentMaker::GenerateChunk(300 + static_cast<unsigned>(nChunk), 1, 2000);
            if (std::find(vecSharing.begin(), vecSharing.end(), nChunk) != vecSharing.end())
            {
                const std::size_t uSize = (vecSharing.size() - static_cast<std::size_t>(nListing)) * 4 * MIB + 7;
                rStrLastListing = std::string(uSize, static_cast<char>('A' + nListing));
                chunk.vecFiles.push_back({SHARED_PATH, rStrLastListing, ""});
                chunk.strHash.clear();
                ContentMaker::FinishChunk(chunk);
                ++nListing;
            }
            layer.vecChunks.push_back(chunk);
        }
        ContentMaker::FinishLayer(layer);
        return layer;
    }
};

TEST_P(SharedPaths, TheLastListingIsOnDiskAndARepairFindsNothingToFetch)
{
    std::string strLastListing;
    const MadeLayer layer = SharingLayer(GetParam().vecSharing, strLastListing);
    Publish("1.0", {layer});
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
    const std::string strOnDisk = TempDir::ReadFile(LayerDir(layer) / SHARED_PATH);
    EXPECT_EQ(strLastListing.size(), strOnDisk.size());
    EXPECT_TRUE(strLastListing == strOnDisk) << "the shared path holds another listing's bytes";

    const int nFetches = ChunkFetches(layer.vecChunks.size());
    auto spRepair = CLibrarianChangePlan_RepairProduct::Create(m_spLibrarian.get(), "127.0.0.1", m_warehouse.Port(),
                                                               K(PRODUCT));
    ASSERT_NE(nullptr, spRepair);
    EXPECT_EQ(CHANGE_STATE_FINISHED, RunUntil(*spRepair, {CHANGE_STATE_READY_TO_START, CHANGE_STATE_FINISHED}))
        << m_log.Dump();
    EXPECT_EQ(0u, spRepair->GetStatus().GetCost().m_uBytesToDownload);
    EXPECT_EQ(nFetches, ChunkFetches());
}

INSTANTIATE_TEST_SUITE_P(ThroughThePlan, SharedPaths, ::testing::ValuesIn(SHARED_PATH_CASES),
                         [](const ::testing::TestParamInfo<SharedPathCase>& rInfo) { return rInfo.param.szName; });

} // namespace
