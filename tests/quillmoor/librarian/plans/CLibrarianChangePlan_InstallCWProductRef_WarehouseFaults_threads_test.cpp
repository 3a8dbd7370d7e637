// The install plan against a warehouse whose documents go wrong: each fault in the product
// document or the layers document, over an installed earlier release. A fault the warehouse
// recovers from costs an attempt and the update finishes; one it does not recover from ends the
// plan in ERROR with the installed release exactly as it was, and the next plan finishes.

#include "quillmoor/librarian/plans/CLibrarianChangePlan_InstallCWProductRef.h"

#include "quillmoor/documents/CLayersXMLParser.h"
#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/librarian/warehouse/CContentWarehouseClient.h"
#include "quillmoor/librarian/warehouse/CHttpConnection.h"

#include "InstallBench.h"

#include "support/FolderTree.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

const std::string LAYERS_TARGET = "/layer-manifest/prod/with-files";

// Where a spoiled answer goes wrong, at the cut point of its document.
enum class Spoil
{
    NONE,
    // A complete transfer of a document that stops short.
    SHORT,
    // The connection closed before the announced length.
    CLOSED,
    // Silent for far longer than the shortened low-speed window of the fixture.
    STALLED,
};

struct DocumentFault
{
    const char* szName;
    // The layers document, else the product document the pointer names.
    bool bLayers;
    // The first answers carry this status instead of the document.
    int nFailTimes;
    int nFailStatus;
    Spoil eSpoil;
    // Blanks after the document make it this long (0: none).
    std::uint64_t uPaddedTo;
    // The spoiled answers before the whole ones (0: every answer is spoiled).
    int nSpoiledTimes;
    // Requests for the document the plan makes in all.
    int nRequests;
    // A part of the line the failed attempt logs.
    const char* szLogged;
};

void PrintTo(const DocumentFault& rFault, std::ostream* pOut)
{
    *pOut << rFault.szName;
}

// The document cut inside the last layer it lists, after that layer's first chunk: an answer
// taken in part would leave that layer with some of its chunks.
std::size_t InsideTheLastLayer(const std::string& strDoc)
{
    const std::size_t nChunkEnd = strDoc.find("</chunk>", strDoc.rfind("<layer "));
    return nChunkEnd == std::string::npos ? strDoc.size() / 2 : nChunkEnd + 8;
}
// The product document cut after the first layer its release lists.
std::size_t AfterTheFirstLayer(const std::string& strDoc)
{
    return strDoc.find("/>", strDoc.find("<layer ")) + 2;
}

WarehouseRoute SpoiledRoute(const DocumentFault& rFault, const std::string& strDoc)
{
    WarehouseRoute route;
    route.strBody = strDoc;
    route.nFailTimes = rFault.nFailTimes;
    route.nFailStatus = rFault.nFailStatus;
    route.nFaultyTimes = rFault.nSpoiledTimes;
    if (rFault.uPaddedTo > 0)
        route.nTrailingBlanks = static_cast<long long>(rFault.uPaddedTo - strDoc.size());
    const auto nCut = static_cast<long long>(rFault.bLayers ? InsideTheLastLayer(strDoc) : AfterTheFirstLayer(strDoc));
    switch (rFault.eSpoil)
    {
    case Spoil::NONE:
        break;
    case Spoil::SHORT:
        route.nCutAfter = nCut;
        route.bAnnounceCut = true;
        break;
    case Spoil::CLOSED:
        route.nCutAfter = nCut;
        break;
    case Spoil::STALLED:
        route.nStallAfter = nCut;
        route.nStallMs = 8000;
        break;
    }
    return route;
}

constexpr int ALL = CContentWarehouseClient::MAX_ATTEMPTS;
constexpr std::uint64_t PRODUCT_CAP = CProductXMLParser::MAX_NETWORK_DOCUMENT_SIZE;
constexpr std::uint64_t LAYERS_CAP = CLayersXMLParser::MAX_MANIFEST_BYTES;
const DocumentFault FAULTS[] = {
    {"ProductErrorStatusThenWhole", false, 3, 500, Spoil::NONE, 0, 0, 4, "Got response 500 when requesting: "},
    {"LayersErrorStatusThenWhole", true, 3, 500, Spoil::NONE, 0, 0, 4, "Got response 500 when requesting: "},
    {"ProductNotFound", false, 1000, 404, Spoil::NONE, 0, 0, ALL, "Got response 404 when requesting: "},
    {"LayersNotFound", true, 1000, 404, Spoil::NONE, 0, 0, ALL, "Got response 404 when requesting: "},
    {"ProductShortThenWhole", false, 0, 0, Spoil::SHORT, 0, 1, 2, "FinishParsing()"},
    {"LayersShortThenWhole", true, 0, 0, Spoil::SHORT, 0, 1, 2, "FinishParsing()"},
    {"ProductShortThroughout", false, 0, 0, Spoil::SHORT, 0, 0, ALL, "FinishParsing()"},
    {"LayersShortThroughout", true, 0, 0, Spoil::SHORT, 0, 0, ALL, "FinishParsing()"},
    {"ProductConnectionCutThenWhole", false, 0, 0, Spoil::CLOSED, 0, 1, 2, "CURL: Error 18 performing request: "},
    {"LayersConnectionCutThenWhole", true, 0, 0, Spoil::CLOSED, 0, 1, 2, "CURL: Error 18 performing request: "},
    {"ProductStalledThenWhole", false, 0, 0, Spoil::STALLED, 0, 1, 2, "CURL: Error 28 performing request: "},
    {"LayersStalledThenWhole", true, 0, 0, Spoil::STALLED, 0, 1, 2, "CURL: Error 28 performing request: "},
    {"ProductAtItsCap", false, 0, 0, Spoil::NONE, PRODUCT_CAP, 0, 1, ""},
    {"ProductOverItsCap", false, 0, 0, Spoil::NONE, PRODUCT_CAP + 1, 0, ALL,
     "Response body passed its limit of 67108864 bytes."},
    {"LayersOverTheirCapThenWhole", true, 0, 0, Spoil::NONE, LAYERS_CAP + 1, 1, 2,
     "Response body passed its limit of 268435456 bytes."},
};

class WarehouseDocumentFaults : public InstallBench, public ::testing::WithParamInterface<DocumentFault>
{
protected:
    void SetUp() override
    {
        // Read when the plan's client makes its connection.
        m_objSettings.objCWClient.nLowSpeedTimeSeconds = 2;
        InstallBench::SetUp();
    }
    std::map<std::string, std::string> Tree() const { return FolderTree(ContentDir()); }
    // What an installed release leaves: the product's folder and description, and each layer's
    // folder with its list and files. Folders inside a layer are left out: removing a file the
    // release no longer has leaves its emptied folder.
    std::set<std::string> InstalledEntries(const std::vector<MadeLayer>& vecLayers) const
    {
        std::set<std::string> setEntries {PRODUCT, std::string(PRODUCT) + "/product.xml"};
        for (const MadeLayer& rLayer : vecLayers)
        {
            const fs::path pathLayer = fs::path(PRODUCT) / rLayer.strHash.substr(0, 32);
            setEntries.insert(pathLayer.generic_string());
            setEntries.insert((pathLayer / "chunks.xml").generic_string());
            for (const MadeChunk& rChunk : rLayer.vecChunks)
                for (const MadeFile& rFile : rChunk.vecFiles)
                    setEntries.insert((pathLayer / rFile.strPath).generic_string());
        }
        return setEntries;
    }
    std::set<std::string> Entries(const std::map<std::string, std::string>& mapTree) const
    {
        std::set<std::string> setEntries;
        for (const auto& [strPath, strBytes] : mapTree)
        {
            const bool bInsideALayer = std::count(strPath.begin(), strPath.end(), '/') > 1;
            if (!(bInsideALayer && fs::is_directory(ContentDir() / strPath)))
                setEntries.insert(strPath);
        }
        return setEntries;
    }
    static std::string AskedLayers(const std::vector<MadeLayer>& vecLayers)
    {
        std::vector<std::string> vecHashes;
        for (const MadeLayer& rLayer : vecLayers)
            vecHashes.push_back(rLayer.strHash);
        std::sort(vecHashes.begin(), vecHashes.end());
        std::string strBody;
        for (const std::string& strHash : vecHashes)
            strBody += (strBody.empty() ? "" : "\r\n") + strHash;
        return strBody;
    }
};

TEST_P(WarehouseDocumentFaults, FinishesOnceWholeElseLeavesTheReleaseUnchanged)
{
    const DocumentFault& rFault = GetParam();
    const MadeLayer base = ContentMaker::GenerateLayer("base", 1, 2, 2, 3000);
    const MadeLayer art = ContentMaker::GenerateLayer("art", 2, 2, 2, 2000);
    Publish("1.0", {base, art});
    ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
    const auto mapInstalled = Tree();
    ASSERT_EQ(InstalledEntries({base, art}), Entries(mapInstalled));

    // The next release keeps one layer, and takes the other over with one chunk changed.
    MadeLayer base2;
    base2.strName = "base";
    base2.vecChunks = {base.vecChunks[0], ContentMaker::GenerateChunk(77, 2, 3000)};
    ContentMaker::FinishLayer(base2);
    const std::vector<MadeLayer> vecNext = {base2, art};
    Publish("2.0", vecNext);
    const std::string strTarget = rFault.bLayers ? LAYERS_TARGET : PointerTarget();
    const std::string strDoc =
        rFault.bLayers ? ContentMaker::LayersDocument(vecNext) : ContentMaker::ProductDocument(PRODUCT, "2.0", vecNext);
    m_warehouse.SetRoute(strTarget, SpoiledRoute(rFault, strDoc));
    const int nAskedBefore = m_warehouse.CountRequests(strTarget);
    const std::size_t uRequestsBefore = m_warehouse.Requests().size();
    const int nFetchesBefore = ChunkFetches(base.vecChunks.size() + art.vecChunks.size());
    m_log.Clear();

    const ChangeState eEnd = RunPointerInstall();
    EXPECT_EQ(rFault.nRequests, m_warehouse.CountRequests(strTarget) - nAskedBefore);
    EXPECT_TRUE(m_log.HasSubstring(rFault.szLogged)) << m_log.Dump();
    // A case with no fault logs none of the failed attempts the others log.
    for (const DocumentFault& rOther : FAULTS)
        EXPECT_TRUE(*rFault.szLogged != '\0' || *rOther.szLogged == '\0' || !m_log.HasSubstring(rOther.szLogged))
            << rOther.szLogged << "\n" << m_log.Dump();
    // Every attempt at the layers asks for the same layers, however the one before ended.
    const auto vecRequests = m_warehouse.Requests();
    for (std::size_t uRequest = uRequestsBefore; uRequest < vecRequests.size(); ++uRequest)
    {
        if (vecRequests[uRequest].strTarget == LAYERS_TARGET)
        {
            EXPECT_EQ(AskedLayers(vecNext), vecRequests[uRequest].strBody);
        }
    }
    if (rFault.nRequests == ALL)
    {
        ASSERT_EQ(CHANGE_STATE_ERROR, eEnd);
        EXPECT_EQ(nFetchesBefore, ChunkFetches());
        EXPECT_EQ(mapInstalled, Tree());
        // Nothing of the failed plan stays behind: the next one, against a whole document, finishes.
        m_warehouse.SetRoute(strTarget, {200, strDoc});
        ASSERT_EQ(CHANGE_STATE_FINISHED, RunPointerInstall()) << m_log.Dump();
    }
    else
        ASSERT_EQ(CHANGE_STATE_FINISHED, eEnd) << m_log.Dump();
    EXPECT_EQ(nFetchesBefore + 1, ChunkFetches(nFetchesBefore + 1));
    EXPECT_EQ(InstalledEntries(vecNext), Entries(Tree()));
    for (const MadeLayer& rLayer : vecNext)
        ExpectLayerFiles(LayerDir(rLayer), rLayer);
    EXPECT_NE(std::string::npos, TempDir::ReadFile(ProductDir() / "product.xml").find("\"2.0\""));
}

INSTANTIATE_TEST_SUITE_P(Documents, WarehouseDocumentFaults, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<DocumentFault>& rInfo) { return rInfo.param.szName; });

} // namespace
